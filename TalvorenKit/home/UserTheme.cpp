#include "home/UserTheme.h"

#include "settings/SharedTypes.h"

#include <QJsonValue>

namespace talvoren {

const UserTheme& UserTheme::starter() {
    static const UserTheme theme{QUuid::createUuid(), QStringLiteral("My theme"), QStringLiteral("#FF6FB5"),
                                 QStringLiteral("#B894FF"), QStringLiteral("#6BAAFF")};
    return theme;
}

QJsonObject UserTheme::toJson() const {
    return {{QStringLiteral("id"), uuidText(id)},
            {QStringLiteral("name"), name},
            {QStringLiteral("accent"), accent},
            {QStringLiteral("command"), command},
            {QStringLiteral("ask"), ask}};
}

std::optional<UserTheme> UserTheme::fromJson(const QJsonObject& json) {
    for (const char* key : {"id", "name", "accent", "command", "ask"})
        if (!json.value(QLatin1String(key)).isString()) return std::nullopt;
    const auto id = uuidFromText(json.value(QLatin1String("id")).toString());
    if (!id) return std::nullopt;
    return UserTheme{*id, json.value(QLatin1String("name")).toString(), json.value(QLatin1String("accent")).toString(),
                     json.value(QLatin1String("command")).toString(), json.value(QLatin1String("ask")).toString()};
}

} // namespace talvoren

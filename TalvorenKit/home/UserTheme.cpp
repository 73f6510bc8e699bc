/*
 * Makes themes from a shared link, from stored JSON or from built-in values, and writes them back
 * to JSON. Both readers return either a whole theme or none. The link reader checks and normalises
 * the colours, while the JSON reader takes the colour strings as they are.
 */
#include "home/UserTheme.h"

#include "settings/SharedTypes.h"

#include <QJsonValue>

#include <QColor>
#include <QRegularExpression>
#include <QUrlQuery>

namespace talvoren {

std::optional<UserTheme> UserTheme::from(const QUrl& url) {
    if (url.scheme().toLower() != QLatin1String("talvoren") || url.host().toLower() != QLatin1String("theme"))
        return std::nullopt;
    const QUrlQuery query(url);
    // When a key is repeated the first value wins; a missing key gives none, which differs from an
    // empty value.
    auto first = [&query](const QString& key) -> std::optional<QString> {
        for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
            if (name == key) return value;
        return std::nullopt;
    };
    static const QRegularExpression hex(QStringLiteral("^#(?:[0-9A-F]{3}|[0-9A-F]{6})$"));
    auto colour = [&first](const QString& key) -> std::optional<QString> {
        const std::optional<QString> raw = first(key);
        if (!raw) return std::nullopt;
        // The link carries colours without "#", so a value that brings its own becomes "##…" and
        // is refused. Upper-casing first lets lower-case digits match the pattern.
        const QString text = QLatin1Char('#') + raw->toUpper();
        if (!hex.match(text).hasMatch()) return std::nullopt;
        // Going through QColor widens the short form: "f0a" becomes "#FF00AA". Its name() is in
        // lower case, hence the second toUpper().
        return QColor(text).name().toUpper();
    };
    const std::optional<QString> accent = colour(QStringLiteral("a")), command = colour(QStringLiteral("c")),
                                 ask = colour(QStringLiteral("k"));
    if (!accent || !command || !ask) return std::nullopt;
    QString name = first(QStringLiteral("n")).value_or(QString()).trimmed().left(40);
    if (name.isEmpty()) name = QStringLiteral("Shared theme");
    UserTheme theme;
    theme.name = name;
    theme.accent = *accent;
    theme.command = *command;
    theme.ask = *ask;
    return theme;
}


const UserTheme& UserTheme::starter() {
    // The id is made with the theme on the first call, so it holds for the process but differs in
    // the next one.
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
    // A missing key yields an undefined value, which is not a string either, so this one test
    // covers both cases.
    for (const char* key : {"id", "name", "accent", "command", "ask"})
        if (!json.value(QLatin1String(key)).isString()) return std::nullopt;
    const auto id = uuidFromText(json.value(QLatin1String("id")).toString());
    if (!id) return std::nullopt;
    return UserTheme{*id, json.value(QLatin1String("name")).toString(), json.value(QLatin1String("accent")).toString(),
                     json.value(QLatin1String("command")).toString(), json.value(QLatin1String("ask")).toString()};
}

} // namespace talvoren

/*
 * Reads user themes from links and JSON files, writes them as JSON, and converts between colour
 * text and QColor. from() and decode() accept a theme only if parseHex() reads all three colours,
 * then clean its name and give it a new id. readFile() hands a file's bytes to decode(), which
 * builds on fromJson(). fromJson() alone checks just that the fields are strings and that the id
 * parses, so its callers must expect colour texts that do not read.
 */
#include "settings/UserTheme.h"

#include "platform/Folders.h"
#include "settings/SafeText.h"
#include "settings/SharedTypes.h"
#include "settings/TextBlanks.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QUrlQuery>

#include <QColor>

#include <cmath>

namespace talvoren {

namespace {

// The fallback also serves a link without a name, which arrives here as an empty string.
QString cleanName(const QString& name, const QString& fallback) {
    const QString cut = SafeText::name(name, 40);
    return cut.isEmpty() ? fallback : cut;
}

} // namespace

std::optional<QColor> parseHex(const QString& text) {
    const QString trimmed = TextBlanks::trimmedSpacesAndTabs(text);
    QStringView digits = trimmed;
    if (digits.startsWith(QLatin1Char('#'))) digits = digits.mid(1);
    if (digits.size() != 6) return std::nullopt;
    // Only ASCII hex digits pass, so signs, inner blanks and an "x" prefix never reach toUInt().
    // toLatin1() gives 0 for a character outside Latin-1, which is no digit; the second test keeps
    // out the upper half of Latin-1 whatever the locale says.
    for (const QChar c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7F)
            return std::nullopt;
    bool ok = false;
    const uint v = digits.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    // For "#FF6FB5" the shifts give 255, 111 and 181, which become about 1.0, 0.435 and 0.710.
    return QColor::fromRgbF(float(((v >> 16) & 0xFF) / 255.0), float(((v >> 8) & 0xFF) / 255.0),
                            float((v & 0xFF) / 255.0));
}

QString hexString(const QColor& color) {
    const QColor rgb = color.isValid() ? color.toRgb() : QColor(Qt::white);
    auto component = [](float value) {
        const double clamped = std::clamp<double>(value, 0, 1);
        // Rounding instead of truncating lets a colour from parseHex() come back unchanged: 111 /
        // 255 held slightly too low would otherwise write as 110.
        return static_cast<int>(std::round(clamped * 255));
    };
    return QString::asprintf("#%02X%02X%02X", component(rgb.redF()), component(rgb.greenF()),
                             component(rgb.blueF()));
}

const UserTheme& UserTheme::starter() {
    // The id is random and differs from one process to the next, so it cannot identify the starter
    // theme across launches.
    static const UserTheme theme{QUuid::createUuid(), QStringLiteral("My theme"), QStringLiteral("#FF6FB5"),
                                 QStringLiteral("#B894FF"), QStringLiteral("#6BAAFF")};
    return theme;
}

const QList<UserTheme>& UserTheme::presets() {
    // As with the starter, the ids hold only for this process; the name and colours are what stays
    // the same.
    static const QList<UserTheme> list = [] {
        auto make = [](const char* name, const char* a, const char* c, const char* k) {
            return UserTheme{QUuid::createUuid(), QString::fromUtf8(name), QString::fromUtf8(a),
                             QString::fromUtf8(c), QString::fromUtf8(k)};
        };
        return QList<UserTheme>{make("Bubblegum", "#FF6FB5", "#B894FF", "#6BAAFF"),
                                make("Ocean", "#2EC4F1", "#7C8CFF", "#3DE0C4"),
                                make("Saffron", "#FFA62B", "#FF6B6B", "#4ECDC4"),
                                make("Forest", "#7BD389", "#C3A6FF", "#76B9F0"),
                                make("Ruby", "#FF4D6D", "#FFB86B", "#8EA8FF"),
                                make("Lavender", "#C7A6FF", "#FF9ECF", "#8FD3FF")};
    }();
    return list;
}

std::optional<UserTheme> UserTheme::from(const QUrl& url) {
    if (url.scheme().toLower() != QLatin1String("talvoren") || url.host().toLower() != QLatin1String("theme"))
        return std::nullopt;
    if (!url.hasQuery()) return std::nullopt;
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    if (items.isEmpty()) return std::nullopt;
    auto first = [&](const QString& key) -> std::optional<QString> {
        // The first item with the key decides, and an empty value counts as absent: "a=&a=FF6FB5"
        // has no accent, so the link is refused.
        for (const auto& [name, value] : items)
            if (name == key) return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        return std::nullopt;
    };
    QString colours[3];
    const char* keys[3] = {"a", "c", "k"};
    for (int i = 0; i < 3; ++i) {
        const auto value = first(QLatin1String(keys[i]));
        if (!value) return std::nullopt;
        // The link carries bare digits. A value that brings its own "#" ends up with two, and
        // parseHex() refuses it.
        colours[i] = QLatin1Char('#') + value->toUpper();
        if (!parseHex(colours[i])) return std::nullopt;
    }
    const QString name =
        cleanName(first(QStringLiteral("n")).value_or(QString()), QStringLiteral("Shared theme"));
    return UserTheme{QUuid::createUuid(), name, colours[0], colours[1], colours[2]};
}

std::optional<UserTheme> UserTheme::decode(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    auto theme = fromJson(doc.object());
    if (!theme) return std::nullopt;
    if (!parseHex(theme->accent) || !parseHex(theme->command) || !parseHex(theme->ask)) return std::nullopt;
    // A new id keeps two imports of the same file apart. The id in the file must still parse, or
    // fromJson() has already refused it.
    theme->id = QUuid::createUuid();
    theme->name = cleanName(theme->name, QStringLiteral("Imported theme"));
    return theme;
}

std::optional<UserTheme> UserTheme::readFile(const QString& path) {
    const Folders::SmallFile file = Folders::readSmallFile(path, maxFileBytes);
    if (file.status != Folders::SmallFile::Status::ok) return std::nullopt;
    return decode(file.data);
}

QByteArray UserTheme::encodeFile() const {
    // QJsonObject keeps its keys sorted, which is the order the file promises.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

QJsonObject UserTheme::toJson() const {
    return {{QStringLiteral("id"), uuidText(id)},
            {QStringLiteral("name"), name},
            {QStringLiteral("accent"), accent},
            {QStringLiteral("command"), command},
            {QStringLiteral("ask"), ask}};
}

std::optional<UserTheme> UserTheme::fromJson(const QJsonObject& json) {
    // A missing key reads as an undefined value, which is no string, so this one test refuses both
    // absent and mistyped fields.
    for (const char* key : {"id", "name", "accent", "command", "ask"})
        if (!json.value(QLatin1String(key)).isString()) return std::nullopt;
    const auto id = uuidFromText(json.value(QLatin1String("id")).toString());
    if (!id) return std::nullopt;
    return UserTheme{
        *id, json.value(QLatin1String("name")).toString(), json.value(QLatin1String("accent")).toString(),
        json.value(QLatin1String("command")).toString(), json.value(QLatin1String("ask")).toString()};
}

} // namespace talvoren

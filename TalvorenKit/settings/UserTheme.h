#pragma once

#include <QByteArray>
#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace talvoren {

// The colour-text rule of user themes: spaces and tabs trimmed at both ends, one optional "#",
// then exactly six hexadecimal digits in either case. None for anything else.
std::optional<QColor> parseHex(const QString& text);
// "#RRGGBB" in upper case, sRGB components clamped and rounded; a colour that is not RGB is
// converted, and an invalid one writes as white.
QString hexString(const QColor& color);

// A user colour theme for the recording indicator: one colour per dictation mode, as "#RRGGBB".
struct UserTheme {
    // Where a colour text does not read.
    static QColor fallback() { return QColor::fromRgbF(0.21f, 0.84f, 0.65f); }
    // Theme files are refused at this size and above.
    static constexpr qint64 maxFileBytes = 10000;
    static inline const QString fileExtension = QStringLiteral("talvorentheme");

    QUuid id = QUuid::createUuid();
    QString name;
    QString accent;
    QString command;
    QString ask;

    // "My theme" in the Bubblegum colours; built once per process.
    static const UserTheme& starter();
    // Bubblegum, Ocean, Saffron, Forest, Ruby and Lavender; built once per process.
    static const QList<UserTheme>& presets();

    // A theme link talvoren://theme?a=RRGGBB&c=RRGGBB&k=RRGGBB&n=NAME; none when it is not one.
    static std::optional<UserTheme> from(const QUrl& url);
    // The bytes of a theme file; the theme gets a new id and a cleaned name.
    static std::optional<UserTheme> decode(const QByteArray& data);
    // A theme file on disk: only a regular file under maxFileBytes is read, at most that much.
    static std::optional<UserTheme> readFile(const QString& path);
    // The theme file's bytes: pretty-printed JSON with sorted keys.
    QByteArray encodeFile() const;


    QJsonObject toJson() const;
    static std::optional<UserTheme> fromJson(const QJsonObject& json);
    friend bool operator==(const UserTheme&, const UserTheme&) = default;
};

} // namespace talvoren

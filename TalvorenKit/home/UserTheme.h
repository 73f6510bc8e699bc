#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace talvoren {

// A user colour theme for the recording indicator: one colour per dictation mode, as "#RRGGBB".
struct UserTheme {
    QUuid id = QUuid::createUuid();
    QString name;
    QString accent;
    QString command;
    QString ask;

    // "My theme" in the Bubblegum colours; built once per process.
    static const UserTheme& starter();

    // A shared theme link, "talvoren://theme?a=…&c=…&k=…&n=…" (scheme and host in any case): all
    // three colours must be valid; the name is trimmed, cut to 40 characters, "Shared theme" when
    // empty. A new id each time; none for any other link.
    static std::optional<UserTheme> from(const QUrl& url);

    QJsonObject toJson() const;
    static std::optional<UserTheme> fromJson(const QJsonObject& json);
    friend bool operator==(const UserTheme&, const UserTheme&) = default;
};

} // namespace talvoren

#pragma once

#include <QJsonObject>
#include <QString>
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

    QJsonObject toJson() const;
    static std::optional<UserTheme> fromJson(const QJsonObject& json);
    friend bool operator==(const UserTheme&, const UserTheme&) = default;
};

} // namespace talvoren

#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace talvoren {

// One action an agent proposes for one commitment. Nothing it describes happens until the user
// approves it.
struct ActionProposal {
    enum class Kind { email, reminder, research, note };

    QString id;
    Kind kind = Kind::note;
    QString commitmentID;
    QString commitmentTask;
    QString title;
    QString body;
    QString to;
    std::optional<QDateTime> due;
    QStringList sources;
    QString proposedBy;
    QDateTime created;

    friend bool operator==(const ActionProposal&, const ActionProposal&) = default;

    // A new proposal with a fresh upper-case UUID, created now (whole seconds), no due date.
    static ActionProposal make(Kind kind, const QString& commitmentID, const QString& commitmentTask,
                               const QString& title, const QString& body, const QString& to,
                               const QString& proposedBy);

    static QString toRaw(Kind kind);
    static std::optional<Kind> fromRaw(const QString& raw);
    static QList<Kind> allCases();
    static QString label(Kind kind);
    // The symbol the inbox and the review sheet show for a kind.
    static QString symbol(Kind kind);

    QJsonObject toJson() const;
    static std::optional<ActionProposal> fromJson(const QJsonObject& json);
};

} // namespace talvoren

/*
 * Builds proposals and converts them to and from JSON. The raw names of the kinds are the stored
 * form, while labels and symbols serve display only. Reading is strict: a proposal either comes
 * back complete or not at all, so a caller never sees one with some fields filled in.
 */
#include "commitments/ActionProposal.h"

#include "settings/IsoDate.h"

#include <QJsonArray>
#include <QUuid>

namespace talvoren {

ActionProposal ActionProposal::make(Kind kind, const QString& commitmentID, const QString& commitmentTask,
                                    const QString& title, const QString& body, const QString& to,
                                    const QString& proposedBy) {
    // The due date and the sources are not parameters; they stay empty until the caller sets them.
    ActionProposal p;
    p.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    p.kind = kind;
    p.commitmentID = commitmentID;
    p.commitmentTask = commitmentTask;
    p.title = title;
    p.body = body;
    p.to = to;
    p.proposedBy = proposedBy;
    // Whole seconds, so a proposal equals itself read back from the file.
    p.created = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    return p;
}

// These names are written to the file, so changing one makes proposals stored under the old name
// unreadable.
QString ActionProposal::toRaw(Kind kind) {
    switch (kind) {
    case Kind::email:
        return QStringLiteral("email");
    case Kind::reminder:
        return QStringLiteral("reminder");
    case Kind::research:
        return QStringLiteral("research");
    case Kind::note:
        return QStringLiteral("note");
    }
    return {};
}

// Searches allCases() through toRaw(), so the two directions cannot drift apart. The match is
// exact: "Email" gives nothing.
std::optional<ActionProposal::Kind> ActionProposal::fromRaw(const QString& raw) {
    for (Kind kind : allCases())
        if (toRaw(kind) == raw) return kind;
    return std::nullopt;
}

// A new kind must be added here as well as in toRaw(); left out, it could be written but not read
// back.
QList<ActionProposal::Kind> ActionProposal::allCases() {
    return {Kind::email, Kind::reminder, Kind::research, Kind::note};
}

QString ActionProposal::label(Kind kind) {
    switch (kind) {
    case Kind::email:
        return QStringLiteral("Follow-up email");
    case Kind::reminder:
        return QStringLiteral("Reminder");
    case Kind::research:
        return QStringLiteral("Research brief");
    case Kind::note:
        return QStringLiteral("Note");
    }
    return {};
}

QString ActionProposal::symbol(Kind kind) {
    switch (kind) {
    case Kind::email:
        return QStringLiteral("envelope");
    case Kind::reminder:
        return QStringLiteral("bell");
    case Kind::research:
        return QStringLiteral("magnifyingglass");
    case Kind::note:
        return QStringLiteral("note.text");
    }
    return {};
}

QJsonObject ActionProposal::toJson() const {
    QJsonObject json{
        {QStringLiteral("id"), id},
        {QStringLiteral("kind"), toRaw(kind)},
        {QStringLiteral("commitmentID"), commitmentID},
        {QStringLiteral("commitmentTask"), commitmentTask},
        {QStringLiteral("title"), title},
        {QStringLiteral("body"), body},
        {QStringLiteral("to"), to},
        {QStringLiteral("sources"), QJsonArray::fromStringList(sources)},
        {QStringLiteral("proposedBy"), proposedBy},
        {QStringLiteral("created"), isoDateText(created)},
    };
    // The key is left out when there is no due date, and fromJson() takes its absence as none.
    if (due) json.insert(QStringLiteral("due"), isoDateText(*due));
    return json;
}

std::optional<ActionProposal> ActionProposal::fromJson(const QJsonObject& json) {
    ActionProposal p;
    // Copies one required string. A missing key or another JSON type gives false; an empty string
    // passes, so a proposal without a recipient can be read.
    const auto text = [&](const char* key, QString& into) {
        const QJsonValue v = json.value(QLatin1String(key));
        if (!v.isString()) return false;
        into = v.toString();
        return true;
    };
    // The kind and the date are read as text first, since both still need converting and either
    // conversion can fail.
    QString kind, created;
    if (!text("id", p.id) || !text("kind", kind) || !text("commitmentID", p.commitmentID) ||
        !text("commitmentTask", p.commitmentTask) || !text("title", p.title) || !text("body", p.body) ||
        !text("to", p.to) || !text("proposedBy", p.proposedBy) || !text("created", created))
        return std::nullopt;
    const auto k = fromRaw(kind);
    const auto c = isoDateFromText(created);
    const QJsonValue sources = json.value(QStringLiteral("sources"));
    // The sources array must be present even when it is empty, as toJson() writes it every time.
    if (!k || !c || !sources.isArray()) return std::nullopt;
    p.kind = *k;
    p.created = *c;
    for (const QJsonValue& s : sources.toArray()) {
        if (!s.isString()) return std::nullopt;
        p.sources << s.toString();
    }
    const QJsonValue due = json.value(QStringLiteral("due"));
    // Absent and null both mean no due date. Any other value must be a readable date, or the whole
    // proposal is refused rather than returned without its deadline.
    if (!due.isUndefined() && !due.isNull()) {
        if (!due.isString()) return std::nullopt;
        p.due = isoDateFromText(due.toString());
        if (!p.due) return std::nullopt;
    }
    return p;
}

} // namespace talvoren

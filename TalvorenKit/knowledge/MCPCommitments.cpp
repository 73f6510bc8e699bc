/*
 * Answers two tool calls about commitments: one lists them as text, the other turns a model's
 * arguments into a proposal that waits in an inbox file for the user's approval. Checking is kept
 * apart from storing: the check touches no inbox and yields either a proposal with its
 * confirmation or only a refusal text. The caller stores the proposal first and passes the
 * confirmation on only once that succeeded.
 */
#include "knowledge/MCPServer.h"

#include "commitments/AgentInbox.h"
#include "settings/TextBlanks.h"

namespace talvoren {

QString MCPServer::proposerLabel(const QString& clientName) {
    return clientName + QStringLiteral(" (via MCP)");
}

// Checks run from argument shape to id lookup to due date, and the first failure returns with no
// proposal, so callers must test `proposal` before reading `message` as a confirmation.
MCPServer::Proposal MCPServer::proposal(const QJsonObject& arguments, const QList<Commitments::Item>& items,
                                        const QString& proposer) {
    const auto kind = ActionProposal::fromRaw(arguments.value(QStringLiteral("kind")).toString());
    const QString title = arguments.value(QStringLiteral("title")).toString().trimmed();
    const QJsonValue commitmentID = arguments.value(QStringLiteral("commitment_id"));
    // Said of the one argument at fault, so that a model can put the call right.
    if (commitmentID.isString() && kind && *kind != ActionProposal::Kind::research && title.isEmpty())
        return {std::nullopt,
                invalidArgument(QStringLiteral("title"), QStringLiteral("a title that is not blank"),
                                arguments.value(QStringLiteral("title")), true)};
    // A blank title gets here only when the id or kind is wrong too; alone, it was answered above.
    if (!commitmentID.isString() || !kind || *kind == ActionProposal::Kind::research || title.isEmpty())
        return {std::nullopt,
                QStringLiteral(
                    "propose_action needs commitment_id, kind (email, reminder or note) and a title.")};
    const QString id = commitmentID.toString();
    const auto item =
        std::find_if(items.begin(), items.end(), [&](const Commitments::Item& i) { return i.id == id; });
    if (item == items.end())
        return {std::nullopt,
                QStringLiteral("No commitment has the id \"") + echoed(id) +
                    QStringLiteral("\". Call list_commitments and use a commitment_id from it.")};
    const QJsonValue dueValue = arguments.value(QStringLiteral("due"));
    // A `due` that is not a string counts as no date here, the same as text that does not parse.
    const std::optional<QDateTime> due =
        dueValue.isString() ? Commitments::isoDay(dueValue.toString()) : std::nullopt;
    // Only a reminder is refused for a bad date. JSON null is not undefined, so it is refused too,
    // while an email with `due` "soon" goes on without a date.
    if (*kind == ActionProposal::Kind::reminder && !dueValue.isUndefined() && !due)
        return {std::nullopt, QStringLiteral("due must be a date like 2026-10-30.")};

    ActionProposal proposal = ActionProposal::make(
        *kind, id, item->task, title, arguments.value(QStringLiteral("body")).toString().trimmed(),
        TextBlanks::trimmedSpacesAndTabs(arguments.value(QStringLiteral("to")).toString()), proposer);
    // A given date wins for every kind; a reminder without one takes the commitment's own, which
    // may be empty as well.
    proposal.due = due ? due : (*kind == ActionProposal::Kind::reminder ? item->dueDate : std::nullopt);
    const QString message =
        QStringLiteral("Queued ") + ActionProposal::label(*kind).toLower() + QStringLiteral(" \"") +
        echoed(title) + QStringLiteral("\" for \"") + item->task +
        QStringLiteral("\". The user will review it in Talvoren (Open commitments \u2192 Waiting "
                       "for your approval); nothing is sent or created until they approve it.");
    return {proposal, message};
}

MCPServer::ToolResult MCPServer::listCommitments(const QJsonObject& arguments,
                                                 const Commitments::Current& current,
                                                 const QSet<QString>& ticked, const QDateTime& now) {
    const QJsonValue owner = arguments.value(QStringLiteral("owner"));
    const bool everyone = owner.isString() && owner.toString().toLower() == QLatin1String("everyone");
    // Only a JSON true counts: the string "true" falls back to false.
    const bool includeDone = arguments.value(QStringLiteral("include_done")).toBool(false);
    return {Commitments::agentText(current.items, current.model, ticked, everyone, includeDone, now), false};
}

MCPServer::ToolResult MCPServer::proposeAction(const QJsonObject& arguments,
                                               const QList<Commitments::Item>& items,
                                               const QString& clientName, const QString& inboxPath) {
    // The confirmation is already worded here, before anything is stored, so it must not be
    // returned ahead of the inbox write.
    const Proposal checked = proposal(arguments, items, proposerLabel(clientName));
    if (!checked.proposal) return {checked.message, true};
    QString error;
    // A proposal that did not reach the inbox is never reported as queued.
    if (!AgentInbox::add(*checked.proposal, inboxPath, &error))
        return {QStringLiteral("The proposal could not be queued: ") + error, true};
    return {checked.message, false};
}

} // namespace talvoren

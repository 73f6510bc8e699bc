/*
 * Checks the commitment tools by calling MCPServer directly, with commitments held in memory and
 * an inbox file in a temporary folder. Arguments start as JSON text and go to proposeAction, which
 * answers with a text and an error flag and queues what it accepts; AgentInbox::load then shows
 * what reached the file. The proposal function is also called alone, to look at the fields it
 * fills in. Listing is checked against Commitments::agentText called with the flags the arguments
 * should give.
 */
#include "knowledge/MCPServer.h"

#include "commitments/AgentInbox.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Text that does not parse turns into an empty object, so a slip in a literal shows up as missing
// arguments and not as a parse error.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The meeting is the same for each item; without a due date the item has none, which the reminder
// test relies on.
Commitments::Item item(const QString& id, const QString& task, const QString& owner,
                       std::optional<QDateTime> dueDate = std::nullopt) {
    Commitments::Item i;
    i.id = id;
    i.task = task;
    i.owner = owner;
    i.dueDate = dueDate;
    i.meetingID = QStringLiteral("m1");
    i.meetingTitle = QStringLiteral("Budget review");
    i.meetingDate = QDateTime(QDate(2026, 12, 10), QTime(10, 0));
    return i;
}

class MCPCommitments : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so folder has to stand before inbox
    // and friday before items. GoogleTest builds a new fixture for each test, so no proposal
    // carries over.
    QTemporaryDir folder;
    QString inbox = folder.filePath("agent-inbox.json");
    // Midnight, the time a proposal's due date gets when it is given as a date alone.
    const QDateTime friday = QDateTime(QDate(2026, 12, 18), QTime(0, 0));
    // The first commitment has a due date and the second has none; tests pick between them by id.
    QList<Commitments::Item> items{item("m1|send the budget", "send the budget", "You", friday),
                                   item("m1|book the room", "book the room", "Dana")};

    // Reads inbox at the time of the call, so a test can point it at another path first.
    MCPServer::ToolResult propose(const char* arguments, const QString& client = QStringLiteral("Editor")) {
        return MCPServer::proposeAction(object(arguments), items, client, inbox);
    }
};

TEST_F(MCPCommitments, ProposalsAreCheckedAsTheToolSays) {
    // One message serves several mistakes: a kind that is not offered, such as research or fax,
    // and an id that is a number instead of text.
    const QString needs = "propose_action needs commitment_id, kind (email, reminder or note) and a title.";
    // Each row is refused but the last. The id of 500 letters is quoted back as its first 100 and
    // an ellipsis. For a reminder, "Friday" and null are both refused as due; the email in the
    // last row carries "Friday" too and is accepted, because due is not looked at for that kind.
    const struct {
        QByteArray arguments;
        QString message;
        bool isError;
    } cases[] = {
        {R"({"commitment_id":"m1|send the budget","kind":"research","title":"Look it up"})", needs, true},
        {R"({"commitment_id":"m1|send the budget","kind":"email","title":"  \n "})",
         "Invalid argument \u201ctitle\u201d: expected a title that is not blank, got \u201c  \n \u201d.",
         true},
        {R"({"commitment_id":5,"kind":"email","title":"Hi"})", needs, true},
        {R"({"commitment_id":"m1|send the budget","kind":"fax","title":"Hi"})", needs, true},
        {R"({"commitment_id":"nope","kind":"note","title":"Hi"})",
         "No commitment has the id \"nope\". Call list_commitments and use a commitment_id from it.", true},
        {QByteArray(R"({"commitment_id":")" + QByteArray(500, 'z') + R"(","kind":"note","title":"Hi"})"),
         "No commitment has the id \"" + QString(100, QLatin1Char('z')) +
             "\u2026\". Call list_commitments and use a commitment_id from it.",
         true},
        {R"({"commitment_id":"m1|send the budget","kind":"reminder","title":"Send it","due":"Friday"})",
         "due must be a date like 2026-10-30.", true},
        {R"({"commitment_id":"m1|send the budget","kind":"reminder","title":"Send it","due":null})",
         "due must be a date like 2026-10-30.", true},
        {R"({"commitment_id":"m1|send the budget","kind":"email","title":" Budget ","due":"Friday"})",
         "Queued follow-up email \"Budget\" for \"send the budget\". The user will review it in Talvoren "
         "(Open "
         "commitments \u2192 Waiting for your approval); nothing is sent or created until they approve it.",
         false},
    };
    for (const auto& c : cases) {
        // Cut to 80 bytes so that the row with the long id does not flood the output.
        SCOPED_TRACE(c.arguments.left(80).constData());
        EXPECT_EQ(propose(c.arguments.constData()), (MCPServer::ToolResult{c.message, c.isError}));
    }
    // The rows share one inbox and one of them succeeds, so a single entry also proves that the
    // refused ones queued nothing.
    const QList<ActionProposal> queued = AgentInbox::load(inbox);
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].kind, ActionProposal::Kind::email);
    EXPECT_EQ(queued[0].title, "Budget");
    // Neither the "Friday" that was sent nor the commitment's own due date ends up on an email.
    EXPECT_EQ(queued[0].due, std::nullopt);
    EXPECT_EQ(queued[0].commitmentTask, "send the budget");
}

TEST_F(MCPCommitments, ReminderDatesBodiesAndRecipients) {
    // Called without an inbox, so the checked proposal is looked at before any queueing.
    const auto checked = MCPServer::proposal(
        object(
            R"({"commitment_id":"m1|send the budget","kind":"reminder","title":"Send","body":"\n text \n","to":" \tdana@example.com\n\t"})"),
        items, "Editor");
    ASSERT_TRUE(checked.proposal);
    // No due was sent, so the reminder takes the commitment's own date.
    EXPECT_EQ(checked.proposal->due, friday);
    EXPECT_EQ(checked.proposal->body, "text");
    // Spaces and tabs come off the ends of the recipient, but trimming stops at a newline; the
    // body above loses its newlines as well.
    EXPECT_EQ(checked.proposal->to, "dana@example.com\n");
    EXPECT_EQ(checked.proposal->proposedBy, "Editor");
    EXPECT_TRUE(checked.proposal->sources.isEmpty());

    const auto dated = MCPServer::proposal(
        object(
            R"({"commitment_id":"m1|book the room","kind":"reminder","title":"Book","due":" 2026-12-24 "})"),
        items, "Editor");
    ASSERT_TRUE(dated.proposal);
    // Spaces around the date are accepted, and the result is midnight of that day.
    EXPECT_EQ(dated.proposal->due, QDateTime(QDate(2026, 12, 24), QTime(0, 0)));
    // With no due sent and none on the commitment, the reminder stays without a date.
    EXPECT_EQ(MCPServer::proposal(
                  object(R"({"commitment_id":"m1|book the room","kind":"reminder","title":"Book"})"), items,
                  "Editor")
                  .proposal->due,
              std::nullopt);
}

TEST_F(MCPCommitments, AClientReplacesOnlyItsOwnProposalsAndNeverTheAgents) {
    // Put into the inbox directly, so its credit is stored without the "(via MCP)" that proposals
    // from clients carry.
    ActionProposal agent =
        ActionProposal::make(ActionProposal::Kind::email, "m1|send the budget", "send the budget",
                             "Agent draft", "", "", "smart-model \u00b7 Groq");
    ASSERT_TRUE(AgentInbox::add(agent, inbox));
    EXPECT_FALSE(propose(R"({"commitment_id":"m1|send the budget","kind":"email","title":"First"})").isError);
    EXPECT_FALSE(
        propose(R"({"commitment_id":"m1|send the budget","kind":"email","title":"Second"})").isError);
    // A client that calls itself by the agent's credit is still a client.
    EXPECT_FALSE(propose(R"({"commitment_id":"m1|send the budget","kind":"email","title":"Fake"})",
                         "smart-model \u00b7 Groq")
                     .isError);
    QStringList seen;
    for (const ActionProposal& p : AgentInbox::load(inbox))
        seen << p.title + " / " + p.proposedBy;
    // "Second" took the place of "First": same client, commitment and kind. "Fake" did not take
    // the place of the agent's draft, because the added "(via MCP)" keeps the two credits
    // different even when the client's name is the same.
    EXPECT_EQ(seen, (QStringList{"Agent draft / smart-model \u00b7 Groq", "Second / Editor (via MCP)",
                                 "Fake / smart-model \u00b7 Groq (via MCP)"}));
}

TEST_F(MCPCommitments, AProposalThatCannotBeWrittenIsNotQueued) {
    // A regular file stands where the inbox's folder would have to be, so the write fails whatever
    // rights the user running the test has.
    QFile blocker(folder.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    inbox = folder.filePath("file/agent-inbox.json");
    const auto result = propose(R"({"commitment_id":"m1|send the budget","kind":"note","title":"Note"})");
    EXPECT_TRUE(result.isError);
    // Only the opening is compared; the reason after it is left open.
    EXPECT_TRUE(result.text.startsWith("The proposal could not be queued: ")) << result.text.toStdString();
}

TEST_F(MCPCommitments, ListingReadsOwnerAndDoneFlags) {
    Commitments::Current current{items, QStringLiteral("smart-model \u00b7 Groq")};
    const QDateTime now(QDate(2026, 12, 16), QTime(9, 0));
    const QSet<QString> ticked{"m1|book the room"};
    // The flags are what the arguments should come down to. The owner is matched whatever its
    // case, and values of the wrong type, an array for owner or "yes" for include_done, fall back
    // to the defaults: own items, without the done ones.
    const struct {
        const char* arguments;
        bool everyone;
        bool includeDone;
    } cases[] = {
        {"{}", false, false},
        {R"({"owner":"EVERYONE"})", true, false},
        {R"({"owner":"mine","include_done":true})", false, true},
        {R"({"owner":["everyone"],"include_done":"yes"})", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            MCPServer::listCommitments(object(c.arguments), current, ticked, now),
            (MCPServer::ToolResult{
                Commitments::agentText(items, current.model, ticked, c.everyone, c.includeDone, now), false}))
            << c.arguments;
}

} // namespace
} // namespace talvoren

/*
 * Runs CommitmentAgent::propose against a fake chat server and checks both sides of the exchange:
 * the JSON that is sent and the ActionProposal made from the reply. The helpers build one
 * commitment, three meetings and chat replies, and the fixture keeps a server and a Context that a
 * test may change before it calls propose(). Replies have to be registered before that call, and
 * recorded requests are read after it. The tests go from a plain tool call through malformed
 * replies, a refused cloud and a model that is gone, to a research run that uses a second fake
 * server for web search.
 */
#include "commitments/CommitmentAgent.h"

#include "cleanup/Cleanup.h"
#include "settings/APIError.h"
#include "settings/ModelResolver.h"
#include "support/FakeHttpServer.h"
#include "support/MemorySecretStore.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using Response = FakeHttpServer::Response;

// Wraps the message in the smallest chat completion body: a "choices" array with one entry.
Response messageReply(const QJsonObject& message) {
    return Response::json(QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", message}}}}});
}

// Takes the arguments as a QJsonValue so a test can send them either as a string of JSON or as a
// ready object. Empty content is sent as JSON null. A second call, "research" without arguments,
// follows the named one in each reply, so the tests also show that it does not displace the first
// call.
Response toolReply(const QString& name, const QJsonValue& arguments, const QString& content = {}) {
    return messageReply(QJsonObject{
        {"content", content.isEmpty() ? QJsonValue() : QJsonValue(content)},
        {"tool_calls",
         QJsonArray{QJsonObject{{"type", "function"},
                                {"function", QJsonObject{{"name", name}, {"arguments", arguments}}}},
                    QJsonObject{{"function", QJsonObject{{"name", "research"}}}}}}});
}

// The empty owner and the two alsoIn titles are there for the prompt check: "Kickoff" is the title
// of two meetings from meetings(), and "Gone" of none.
Commitments::Item commitment() {
    Commitments::Item item;
    item.id = "m1|send the deck";
    item.task = "Send the deck";
    item.owner = "";
    item.due = "Friday";
    item.dueDate = QDate(2026, 3, 6).startOfDay();
    item.meetingID = "m1";
    item.meetingTitle = "Weekly sync";
    item.meetingDate = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
    item.alsoIn = QStringList{"Kickoff", "Gone"};
    return item;
}

// The list order is m3, m1, m0. m0 is a copy of m3, title and date included, and differs only in
// id, notes and place in the list. Both also carry the transcript copied from m1, yet the expected
// prompt quotes transcript lines only for the meeting where the task was agreed.
QList<Meeting> meetings() {
    Meeting agreed;
    agreed.id = "m1";
    agreed.title = "Weekly sync";
    agreed.date = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
    agreed.notes = "## Action items\n- Send the deck — Friday";
    agreed.transcript = "[00:01] You: I will send the deck\n[00:05] Lena: thanks";
    Meeting newer = agreed;
    newer.id = "m3";
    newer.title = "Kickoff";
    newer.date = QDateTime(QDate(2026, 3, 4), QTime(10, 0));
    newer.notes = "newer kickoff notes";
    Meeting older = newer;
    older.id = "m0";
    older.notes = "older kickoff notes";
    return {newer, agreed, older};
}

class CommitmentAgentTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    CommitmentAgent::Context context;

    CommitmentAgentTest() {
        // The endpoint names two models, and the requests are expected to use "big", the smart
        // model, not "small".
        context.choice = {true, {server.url(), "sk-test", "", "small", "big", "en", "custom"}};
        // Echoes its inputs instead of searching, so the prompt reveals which text, query and
        // limit the agent passed. The transcript has one newline, which gives 1 + 1 = "2 lines for
        // Send the deck within 1500".
        context.excerpt = [](const QString& text, const QString& query, int maxChars) {
            return QStringLiteral("%1 lines for %2 within %3")
                .arg(text.count('\n') + 1)
                .arg(query)
                .arg(maxChars);
        };
        // A fixed day keeps the date sentence at the end of the system prompt the same on each
        // run.
        context.today = QDate(2026, 3, 4);
        // The last model is static state that outlives a test, so without this reset a value left
        // by an earlier test could satisfy the check on it.
        Cleanup::setLastModel(std::nullopt);
    }
    ActionProposal propose() { return CommitmentAgent::propose(commitment(), meetings(), context); }
};

TEST_F(CommitmentAgentTest, ReminderProposalAndTheRequestBody) {
    // The arguments come as a string here. The date has spaces around it and the notes are null,
    // so the reply also tests trimming and the turning of null into an empty body.
    server.reply("POST", "/chat/completions",
                 toolReply("add_reminder",
                           QString(R"({"title":"Finish the deck","due_date":" 2026-03-05 ","notes":null})")));
    const ActionProposal p = propose();
    EXPECT_EQ(p.kind, ActionProposal::Kind::reminder);
    EXPECT_EQ(p.title, "Finish the deck");
    EXPECT_EQ(p.body, "");
    // The model's date, 5 March, wins over the commitment's own 6 March.
    EXPECT_EQ(p.due, QDate(2026, 3, 5).startOfDay());
    EXPECT_EQ(p.commitmentID, "m1|send the deck");
    EXPECT_EQ(p.proposedBy, "big · 127.0.0.1");
    EXPECT_EQ(Cleanup::lastModel(), QString("big"));

    const auto request = server.request(0);
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer sk-test"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject body = request.json();
    EXPECT_EQ(body.value("model").toString(), "big");
    EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), 0.2);
    EXPECT_EQ(body.value("tool_choice").toString(), "auto");
    const QJsonArray tools = body.value("tools").toArray();
    // The context offers no web search here, so only two tools are sent; the research test, which
    // has one, expects three. The assertion stops the test before the indexing below could run on
    // a shorter array.
    ASSERT_EQ(tools.size(), 2);
    EXPECT_EQ(tools[0].toObject().value("function").toObject().value("name").toString(), "draft_email");
    EXPECT_EQ(tools[1].toObject()["function"].toObject()["parameters"].toObject()["required"].toArray(),
              QJsonArray{"title"});
    const QJsonArray messages = body.value("messages").toArray();
    const QString system = messages[0].toObject().value("content").toString();
    // The first argument is false because research is not on offer, which is also why the prompt
    // must lack the "- research" line.
    EXPECT_EQ(system, CommitmentAgent::instructions(false, QDate(2026, 3, 4)));
    EXPECT_FALSE(system.contains("- research"));
    EXPECT_TRUE(system.endsWith("Today is Wednesday, March 4, 2026."));
    // The due line gives the resolved date and then the original phrase in quotes. The meeting
    // where the task was agreed comes first, then those named in alsoIn: of the two Kickoff
    // meetings only the first in the list is quoted, and "Gone" leaves no trace.
    EXPECT_EQ(
        messages[1].toObject().value("content").toString(),
        "Commitment: Send the deck\nOwner: nobody named\nDue: Friday, March 6, 2026 (\"Friday\")\n"
        "\n### Weekly sync (Mar 2, 2026), where it was agreed\n## Action items\n- Send the deck — Friday\n"
        "Transcript lines about it:\n2 lines for Send the deck within 1500\n"
        "\n### Kickoff (Mar 4, 2026), where it came up again\nnewer kickoff notes\n");
}

// The cases follow a ladder: a usable tool call wins, then a call written as JSON inside the text,
// then the plain text as a note, and with none of these an APIError of kind badResponse.
TEST_F(CommitmentAgentTest, ToolCallsAndFallbacksTable) {
    struct Case {
        const char* name;
        Response reply;
        std::optional<ActionProposal::Kind> kind; // none: badResponse
        QString title;
        QString body;
        std::optional<QDateTime> due;
    };
    const QDateTime itemDue = QDate(2026, 3, 6).startOfDay();
    // A blank title or subject falls back to the task, and a reminder whose date is blank or
    // unreadable, such as "next Friday", takes the commitment's 6 March. Emails and notes carry no
    // due date. A number given as notes is kept as text, so 5 becomes "5". A call in the text may
    // sit between other words or in an array, and may use "tool" with "parameters" or "name" with
    // "arguments".
    const QList<Case> cases{
        {"email",
         toolReply("draft_email", QJsonObject{{"to", "lena@example.com"}, {"subject", ""}, {"body", "Hi"}}),
         ActionProposal::Kind::email, "Send the deck", "Hi", std::nullopt},
        {"reminder, empty due", toolReply("add_reminder", QString(R"({"title":"","due_date":""})")),
         ActionProposal::Kind::reminder, "Send the deck", "", itemDue},
        {"reminder, unreadable due",
         toolReply("add_reminder", QJsonObject{{"due_date", "next Friday"}, {"notes", 5}}),
         ActionProposal::Kind::reminder, "Send the deck", "5", itemDue},
        {"empty email body becomes a note",
         toolReply("draft_email", QJsonObject{{"body", " "}}, "Just send it."), ActionProposal::Kind::note,
         "Next step: Send the deck", "Just send it.", std::nullopt},
        {"unknown tool", toolReply("book_flight", QJsonObject{}, "<think>x</think>Call Lena."),
         ActionProposal::Kind::note, "Next step: Send the deck", "Call Lena.", std::nullopt},
        {"tool in text",
         messageReply(QJsonObject{{"content", "Here: {\"tool\":\"add_reminder\",\"parameters\":"
                                              "\"{\\\"title\\\":\\\"Print it\\\"}\"} ok"}}),
         ActionProposal::Kind::reminder, "Print it", "", itemDue},
        {"function object in an array",
         messageReply(QJsonObject{{"content", "[{\"function\":{\"name\":\"draft_email\","
                                              "\"arguments\":{\"body\":\"B\"}}}]"}}),
         ActionProposal::Kind::email, "Send the deck", "B", std::nullopt},
        {"malformed first call, the call in the text",
         messageReply(QJsonObject{
             {"content", "{\"name\":\"add_reminder\",\"arguments\":{\"title\":\"Print it\"}}"},
             {"tool_calls", QJsonArray{QJsonObject{{"type", "function"}, {"function", "add_reminder"}}}}}),
         ActionProposal::Kind::reminder, "Print it", "", itemDue},
        {"nothing usable", toolReply("draft_email", QJsonObject{}), std::nullopt, {}, {}, std::nullopt},
        {"no choices",
         Response::json(QJsonObject{{"choices", QJsonArray{}}}),
         std::nullopt,
         {},
         {},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // One server serves the whole table, so each case sets its own reply before propose()
        // sends the request.
        server.reply("POST", "/chat/completions", c.reply);
        if (!c.kind) {
            // A try block is used rather than EXPECT_THROW because the kind of the error has to be
            // checked as well. ADD_FAILURE is reached only if propose() returns normally.
            try {
                propose();
                ADD_FAILURE() << c.name;
            } catch (const APIError& error) {
                EXPECT_EQ(error.kind(), APIError::Kind::badResponse) << c.name;
            }
            continue;
        }
        const ActionProposal p = propose();
        EXPECT_EQ(p.kind, *c.kind) << c.name;
        EXPECT_EQ(p.title, c.title) << c.name;
        EXPECT_EQ(p.body, c.body) << c.name;
        EXPECT_EQ(p.due, c.due) << c.name;
        if (QString(c.name) == "email") {
            EXPECT_EQ(p.to, "lena@example.com");
        }
    }
}

TEST_F(CommitmentAgentTest, NeedsCloudBeforeAnyRequest) {
    context.choice.canUseCloud = false;
    EXPECT_THROW(propose(), CommitmentAgentError);
    // A count of zero shows that the cloud check comes before any network traffic, not merely that
    // the call fails.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(CommitmentAgentTest, MissingModelIsReplacedOnce) {
    context.choice.endpoint.smartModel = "nvidia/nemotron-super-old";
    // Plays a provider that has dropped the configured model: a chat with the old name gets a 404,
    // a GET lists what exists, and a chat with another name succeeds. The list also holds
    // "whisper-large", which must not be picked as the replacement.
    server.setHandler([](const FakeHttpServer::Request& request) -> Response {
        if (request.method == "GET")
            return Response::json(
                QJsonObject{{"data", QJsonArray{QJsonObject{{"id", "nvidia/nemotron-super-new"}},
                                                QJsonObject{{"id", "whisper-large"}}}}});
        if (request.json().value("model").toString() == "nvidia/nemotron-super-old")
            return Response::json(QJsonObject{{"error", QJsonObject{{"message", "model not found"}}}}, 404);
        return toolReply("draft_email", QJsonObject{{"body", "Hello"}});
    });
    QStringList resolved;
    // The callback writes to a local list through a reference, so it may stay installed only while
    // that list is alive. It is cleared right after propose().
    ModelResolver::setOnResolved([&](ModelResolver::Kind, const QString& from, const QString& to,
                                     const QString&) { resolved << from << to; });
    const ActionProposal p = propose();
    ModelResolver::setOnResolved({});
    EXPECT_EQ(p.proposedBy, "nvidia/nemotron-super-new · 127.0.0.1");
    EXPECT_EQ(resolved, (QStringList{"nvidia/nemotron-super-old", "nvidia/nemotron-super-new"}));
    // Counts chat requests only, as the GET for the model list is recorded too. Two means the
    // refused attempt and a single retry.
    int chats = 0;
    for (const auto& r : server.requests())
        chats += r.path == "/chat/completions";
    EXPECT_EQ(chats, 2);
}

TEST_F(CommitmentAgentTest, ResearchBriefFromTheWebSearch) {
    FakeHttpServer tavily;
    tavily.reply(
        "POST", "/search",
        Response::json(QJsonObject{
            {"answer", ""},
            {"results",
             QJsonArray{
                 QJsonObject{{"title", "Prices"}, {"url", "https://a.example"}, {"content", "About 40 EUR"}},
                 QJsonObject{{"title", ""}, {"url", "https://b.example"}, {"content", "B"}}}}}));
    testing::MemorySecretStore secrets;
    // The key is supplied through the process environment, since nothing is put in the secret
    // store.
    qputenv("TAVILY_API_KEY", "tvly-test");
    // Marking web search as available is what adds the research tool and its line in the system
    // prompt.
    context.web.available = true;
    context.web.search = [&](const QString& query, int maxResults, const CancellationToken& cancel) {
        return Tavily::search(query, maxResults, tavily.url(), secrets, cancel);
    };
    // The two replies are used in order: the first picks research, the second writes the brief
    // from the search results.
    server.reply(
        "POST", "/chat/completions",
        QList<Response>{
            toolReply("research", QJsonObject{{"query", "venue prices"}, {"why", "Budget"}}),
            messageReply(QJsonObject{{"content", "<think>hm</think>- About 40 EUR [1]\nNext step: book"}})});
    const ActionProposal p = propose();
    // Unset before the checks, because a failed ASSERT leaves the test at once and the variable
    // would then reach later tests.
    qunsetenv("TAVILY_API_KEY");
    EXPECT_EQ(p.kind, ActionProposal::Kind::research);
    EXPECT_EQ(p.title, "venue prices");
    EXPECT_EQ(p.body, "- About 40 EUR [1]\nNext step: book");
    // The sources keep the order of the search results, so [1] in the body refers to the first
    // address.
    EXPECT_EQ(p.sources, (QStringList{"https://a.example", "https://b.example"}));
    EXPECT_EQ(p.proposedBy, "big · 127.0.0.1 + Tavily");

    ASSERT_EQ(server.requestCount(), 2);
    const QJsonObject first = server.request(0).json();
    EXPECT_EQ(first.value("tools").toArray().size(), 3);
    EXPECT_TRUE(first["messages"].toArray()[0].toObject()["content"].toString().contains(
        "\n- research when finishing it needs facts that are not in the notes.\n"));
    const QJsonObject brief = server.request(1).json();
    EXPECT_DOUBLE_EQ(brief.value("temperature").toDouble(), 0.2);
    // A result without a title is labelled with its address, which therefore appears twice for
    // [2]. The empty "answer" adds nothing to the prompt.
    EXPECT_EQ(
        brief["messages"].toArray()[1].toObject()["content"].toString(),
        "Commitment: Send the deck\nQuestion: venue prices\nWhy: Budget\n\nSources:\n"
        "[1] Prices (https://a.example)\nAbout 40 EUR\n\n[2] https://b.example (https://b.example)\nB\n\n");
    EXPECT_EQ(tavily.request(0).json().value("max_results").toInt(), 5);
}

} // namespace
} // namespace talvoren

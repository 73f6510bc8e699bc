/*
 * Tests an MCP server at three levels: tool calls that return text and an error flag, whole
 * JSON-RPC messages turned into replies, and the line loop that reads and writes streams. A shared
 * fixture holds the data and gives the server callbacks that read it, so a test changes what the
 * server sees by changing the fixture's fields. The clock and the locale are fixed, which lets
 * answers be compared as exact text. Server state such as the client name carries over from one
 * call to the next within a test, so the order of calls matters there.
 */
#include "knowledge/MCPServer.h"

#include <QJsonDocument>
#include <QTemporaryFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <unistd.h>

namespace talvoren {
namespace {

// Text that does not parse, or that holds an array, comes back as an empty object. A typing slip
// in a test's literal therefore reaches the server as {} and shows up as an odd answer, not as a
// parse failure here.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}
// QJsonObject keeps its keys sorted, so the output order does not depend on the order of
// insertion. Expected literals must list their keys alphabetically, as in "id", "jsonrpc",
// "result".
QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Built in the system's own time zone, so the wall-clock time in the expected texts stays 9:30 AM
// whatever zone the tests run in.
const QDateTime start(QDate(2026, 10, 3), QTime(9, 30), QTimeZone::systemTimeZone());

// Meetings made here share one date, so their order in a list cannot come from the date. The
// duration is in seconds: 89 is later listed as 1 min.
Meeting meeting(const QString& id, const QString& title, double duration, Meeting::Status status,
                const QString& notes = {}, const QString& transcript = {}) {
    Meeting m;
    m.id = id;
    m.title = title;
    m.date = start;
    m.duration = duration;
    m.status = status;
    m.notes = notes;
    m.transcript = transcript;
    return m;
}

// GoogleTest builds a new fixture for each test, so the lists, the reload count and the client
// name the server remembers start afresh every time.
class MCPServerFixture : public ::testing::Test {
protected:
    QList<Meeting> meetings;
    QList<HistoryItem> history;
    // Atomic because the pipe test switches it on the test's thread while the server's loop runs
    // on another.
    std::atomic<bool> share{false};
    // Goes up whenever the server asks for the meetings, which lets a test show that a message set
    // off no such read.
    int reloads = 0;
    // Declared last because members are built in order of declaration: the callbacks from
    // sources() refer to the fields above, which exist by the time the server receives them.
    MCPServer server{sources()};

    // The callbacks capture the fixture and read its fields when called, not when the server is
    // built. Tests fill the lists after construction, so handing over the lists' contents here
    // would leave the server with empty ones.
    MCPServer::Sources sources() {
        MCPServer::Sources s;
        s.meetings = [this] {
            ++reloads;
            return meetings;
        };
        s.history = [this] { return history; };
        s.shareHistory = [this] { return share.load(); };
        // Echoes the arguments, so a test can see exactly what the server passed on to this
        // source.
        s.listCommitments = [](const QJsonObject& arguments, const QList<Meeting>&) {
            return MCPServer::ToolResult{QStringLiteral("commitments ") + compact(arguments), false};
        };
        // Puts the proposer into the text, which makes the client name the server remembers
        // visible in a tool's answer.
        s.proposeAction = [](const QJsonObject&, const QList<Meeting>&, const QString& proposer) {
            return MCPServer::ToolResult{QStringLiteral("queued by ") + proposer, false};
        };
        s.now = [] { return start.addDays(1); };
        // Fixed so that dates come out as "Oct 3, 2026 at 9:30 AM" whatever the machine's settings
        // are.
        s.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        s.version = QStringLiteral("1.2.3");
        return s;
    }

    // Goes straight to the tool, without the JSON-RPC envelope, so tests can compare the text and
    // the error flag themselves.
    MCPServer::ToolResult call(const char* name, const char* arguments = "{}") {
        return server.call(QString::fromLatin1(name), object(arguments));
    }
    // "none" stands for no reply at all, as for a notification. It cannot be mistaken for a reply,
    // since those are JSON objects and start with a brace.
    QByteArray replyTo(const char* message) {
        const auto response = server.reply(object(message));
        return response ? compact(*response) : QByteArray("none");
    }
};

TEST_F(MCPServerFixture, AnswersEachMessageAsTheProtocolSays) {
    // Gets the instructions as a quoted and escaped JSON string by way of an object with one key.
    // For {"i":"text"}, mid(5) drops the five characters {"i": and chopped(1) drops the closing
    // brace, leaving "text" with its quotes.
    const QByteArray instructions = QJsonDocument(QJsonObject{{"i", MCPServer::instructions}})
                                        .toJson(QJsonDocument::Compact)
                                        .mid(5)
                                        .chopped(1);
    // The %1 is filled in by the last row of the table below, whose initialize carries no params
    // and so gets the newest revision. listChanged is false on this path, while the loop over
    // standard output declares true.
    QByteArray initialized =
        R"({"capabilities":{"tools":{"listChanged":false}},"instructions":)" + instructions +
        R"(,"protocolVersion":"%1","serverInfo":{"name":"talvoren","title":"Talvoren","version":"1.2.3"}})";
    // An absent id silences a message only when the message is otherwise valid.
    // {"jsonrpc":"2.0","method":"ping"} gets no reply, but the row with the number 2.0 as its
    // version is answered with an error and a null id. A usable id comes back with its type kept:
    // 1, "a" and 2.5 stay a number, a text and a fraction.
    const struct {
        const char* message;
        QByteArray response;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":"a","method":"ping","params":[1]})",
         R"({"id":"a","jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":2.5,"method":"ping"})", R"({"id":2.5,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","method":"ping"})", "none"},
        // JSON-RPC 2.0 says so in every message, and MCP gives every request an id that is not null.
        {R"({"id":2.5,"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":2.5,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"1.0","id":"v","method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":"v","jsonrpc":"2.0"})"},
        {R"({"jsonrpc":2.0,"method":"notifications/initialized"})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        // Not a request, a notification or a response: the error, with the id when it is one.
        {R"({"jsonrpc":"2.0","id":1})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":1,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":7,"method":5})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":7,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","method":5})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":2,"result":{},"error":{"code":1,"message":"x"}})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":2,"jsonrpc":"2.0"})"},
        // A client's answers to requests of the server are taken without a word.
        {R"({"jsonrpc":"2.0","id":2,"result":{}})", "none"},
        {R"({"jsonrpc":"2.0","id":"s","error":{"code":-1,"message":"no"}})", "none"},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "none"},
        {R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})",
         R"({"error":{"code":-32601,"message":"Unknown method resources/list"},"id":3,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":4,"method":"Ping"})",
         R"({"error":{"code":-32601,"message":"Unknown method Ping"},"id":4,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":5,"method":"initialize"})",
         initialized.replace("%1", "2025-06-18").prepend(R"({"id":5,"jsonrpc":"2.0","result":)") + "}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replyTo(c.message), c.response) << c.message;
}

TEST_F(MCPServerFixture, InitializeAnswersARevisionItFollowsAndNamesTheProposer) {
    // The rows run in order on one server and build on each other. The first sets the name to
    // Editor; later rows with no name, an empty name or a clientInfo that is not an object leave
    // it alone, until the last row sets Chat. Reordering the rows would change the expected names.
    const struct {
        const char* params;
        const char* version;
        const char* client;
    } cases[] = {
        {R"({"protocolVersion":"2024-11-05","clientInfo":{"name":"Editor"}})", "2024-11-05", "Editor"},
        {R"({"protocolVersion":"2025-03-26"})", "2025-03-26", "Editor"},
        {R"({"protocolVersion":"2025-06-18"})", "2025-06-18", "Editor"},
        // One it does not follow, older, newer or none at all: the latest it follows.
        {R"({"protocolVersion":"1999-01-01"})", "2025-06-18", "Editor"},
        {R"({"protocolVersion":"2099-01-01"})", "2025-06-18", "Editor"},
        {R"({"protocolVersion":"","clientInfo":{"name":""}})", "2025-06-18", "Editor"},
        {R"({"protocolVersion":5,"clientInfo":"Chat"})", "2025-06-18", "Editor"},
        {R"({"clientInfo":{"name":"Chat"}})", "2025-06-18", "Chat"},
    };
    // The proposer has a default name before any client has introduced itself.
    EXPECT_EQ(server.clientName(), "An AI agent");
    for (const auto& c : cases) {
        // handle() returns the bare result, without the id and version that reply() puts around
        // it.
        const QJsonObject result = server.handle("initialize", object(c.params));
        EXPECT_EQ(result.value("protocolVersion").toString(), c.version) << c.params;
        EXPECT_EQ(server.clientName(), c.client) << c.params;
    }
    // The name left by the last row must reach the propose_action source, whose text repeats it.
    EXPECT_EQ(call("propose_action", R"({"commitment_id":"c","kind":"note","title":"t"})").text,
              "queued by Chat");
}

TEST_F(MCPServerFixture, ToolsCallWrapsTheToolsTextAndFlag) {
    // An unknown tool is a result with isError set, not a JSON-RPC error, so the call itself
    // counts as answered. The second call leaves out the arguments altogether and is treated as
    // one with none.
    EXPECT_EQ(
        replyTo(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"nope","arguments":{}}})"),
        R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool nope.","type":"text"}],"isError":true}})");
    EXPECT_EQ(
        replyTo(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"list_meetings"}})"),
        R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"No meetings yet.","type":"text"}],"isError":false}})");
    // A call that names no tool is no call: an error naming what is missing.
    const struct {
        // A null pointer leaves out params entirely, while {"arguments":{}} sends params without a
        // name. Both must be reported as having got nothing.
        const char* params;
        const char* got;
    } unnamed[] = {{nullptr, "nothing"},
                   {R"({"arguments":{}})", "nothing"},
                   {R"({"name":7})", "a number"},
                   {R"({"name":null})", "null"},
                   {R"({"name":["list_meetings"]})", "an array"}};
    for (const auto& c : unnamed) {
        SCOPED_TRACE(c.got);
        // Builds a fragment with its own leading comma, such as ,"params":{"name":7}, to go before
        // the closing brace. Without params it is empty, so no stray comma breaks the message.
        const QByteArray params = c.params ? QByteArray(R"(,"params":)") + c.params : QByteArray();
        EXPECT_EQ(replyTo(R"({"jsonrpc":"2.0","id":9,"method":"tools/call")" + params + "}"),
                  R"({"error":{"code":-32602,"message":"Invalid params: “name” must be the tool's name )"
                  R"(as a string, got )" +
                      QByteArray(c.got) + R"(."},"id":9,"jsonrpc":"2.0"})");
    }
    // What the client sent is said back only in part: an answer never grows with it.
    const QString longName = QString(300, QLatin1Char('n'));
    // The name has 300 characters; the answer keeps the first 100 and marks the cut with an
    // ellipsis.
    EXPECT_EQ(server.call(longName, {}).text, "Unknown tool " + longName.left(100) + "\u2026.");
    // A notification is not run at all.
    const int before = reloads;
    // The same call with an id would read the meetings, so the unchanged count shows that the tool
    // did not run, not merely that its answer was dropped.
    EXPECT_EQ(replyTo(R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_meetings"}})"),
              "none");
    EXPECT_EQ(reloads, before);
}

TEST_F(MCPServerFixture, ToolListFollowsTheSharingSetting) {
    // Asks the server for its list on each use, so a switch of the sharing setting in between is
    // seen.
    const auto names = [this] {
        QStringList out;
        for (const auto& tool : server.tools())
            out << tool.toObject().value("name").toString();
        return out;
    };
    // The order is part of the check, and the lookups by position below rely on it: 0 is
    // search_meetings, 2 get_meeting, 3 list_commitments and 4 propose_action. The dictation tool
    // comes last, so sharing does not shift them.
    EXPECT_EQ(names(), (QStringList{"search_meetings", "list_meetings", "get_meeting", "list_commitments",
                                    "propose_action"}));
    // While sharing is off, the tool answers just as a name that does not exist would. Hiding it
    // from the list alone would still let a client call it.
    EXPECT_EQ(call("search_dictations").text, "Unknown tool search_dictations.");
    share = true;
    EXPECT_EQ(names().last(), "search_dictations");
    // The history is empty here, so this text shows that the tool now runs and finds nothing.
    EXPECT_EQ(call("search_dictations").text, "Nothing found.");

    const QJsonObject propose = server.tools().at(4).toObject();
    EXPECT_EQ(
        compact(propose.value("annotations").toObject()),
        R"({"destructiveHint":false,"idempotentHint":false,"openWorldHint":false,"readOnlyHint":false})");
    EXPECT_EQ(QJsonDocument(propose.value("inputSchema").toObject().value("required").toArray())
                  .toJson(QJsonDocument::Compact),
              R"(["commitment_id","kind","title"])");
    const QJsonObject commitments = server.tools().at(3).toObject();
    // The enum shown to the client should agree with the values a call accepts; the test of wrong
    // arguments checks that "Everyone" is refused.
    EXPECT_EQ(
        compact(commitments.value("inputSchema")
                    .toObject()
                    .value("properties")
                    .toObject()
                    .value("owner")
                    .toObject()),
        R"x({"description":"\"mine\" (default): items the user owns or nobody owns. \"everyone\": all items.","enum":["mine","everyone"],"type":"string"})x");
    EXPECT_EQ(
        compact(server.tools().at(2).toObject().value("inputSchema").toObject()),
        R"x({"properties":{"id":{"type":"string"},"include_transcript":{"description":"Include the full transcript (default false)","type":"boolean"}},"required":["id"],"type":"object"})x");
    EXPECT_EQ(compact(server.tools().at(0).toObject().value("annotations").toObject()),
              R"({"openWorldHint":false,"readOnlyHint":true})");
}

TEST_F(MCPServerFixture, MeetingToolsAnswerInPlainText) {
    // With the meeting put in front below there are 61, more than the 50 that a list gives at
    // most, so the cap can be seen.
    for (int i = 0; i < 60; ++i)
        meetings << meeting(QStringLiteral("m%1").arg(i), QStringLiteral("Budget %1").arg(i), 89,
                            Meeting::Status::ready, QStringLiteral("- notes %1").arg(i));
    // Put in front so that it leads the list. Its processing status and missing notes set it apart
    // from the 60 ready ones.
    meetings.prepend(meeting("p", "Pricing", 59, Meeting::Status::processing, {}, "[00:01] You: hi"));
    // Works as a count of meetings because each one listed takes a single line.
    const auto lines = [](const MCPServer::ToolResult& r) { return r.text.split('\n').size(); };
    // Hits are separated by a rule, so n hits split into n blocks. A "No meetings match" text
    // would also count as one block.
    const auto blocks = [](const MCPServer::ToolResult& r) { return r.text.split("\n\n---\n\n").size(); };

    // Without a limit a list holds 10 meetings, and a limit of 500 is cut to 50 without an error.
    // A search defaults to 5.
    EXPECT_EQ(lines(call("list_meetings")), 10);
    EXPECT_EQ(lines(call("list_meetings", R"({"limit":500})")), 50);
    // JSON has one number type, so 3.0 counts as an integer here, while 2.5 is refused in the test
    // of wrong arguments.
    EXPECT_EQ(lines(call("list_meetings", R"({"limit":3.0})")), 3);
    EXPECT_EQ(lines(call("list_meetings", R"({"limit":3})")), 3);
    EXPECT_EQ(blocks(call("search_meetings", R"({"query":"budget"})")), 5);
    EXPECT_EQ(blocks(call("search_meetings", R"({"query":"budget","limit":7})")), 7);

    // Minutes are cut, not rounded: 59 seconds gives 0 min, where rounding would give 1, and 89
    // seconds gives 1 min.
    EXPECT_EQ(call("list_meetings", R"({"limit":2})").text,
              "\u2022 Pricing \u2014 Oct 3, 2026 at 9:30 AM, 0 min, id: p\n"
              "\u2022 Budget 0 \u2014 Oct 3, 2026 at 9:30 AM, 1 min, id: m0");
    // With no notes, the status in brackets takes their place, and the transcript still follows
    // because it was asked for.
    EXPECT_EQ(call("get_meeting", R"({"id":"p","include_transcript":true})").text,
              "## Pricing \u2014 Oct 3, 2026 at 9:30 AM, 0 min, id: p\n(processing)\n\nTranscript:\n[00:01] "
              "You: hi");
    // This meeting has no transcript, so the heading is left out even though the call asks for it.
    EXPECT_EQ(call("get_meeting", R"({"id":"m1","include_transcript":true})").text,
              "## Budget 1 \u2014 Oct 3, 2026 at 9:30 AM, 1 min, id: m1\n- notes 1");
    // A search without hits is a normal answer with the error flag off, unlike the unknown id at
    // the end of this test.
    EXPECT_EQ(call("search_meetings", R"({"query":"nothing"})"),
              (MCPServer::ToolResult{"No meetings match \u201cnothing\u201d.", false}));
    // A query of many words is said back by its start alone.
    const QString query = QStringLiteral("nothing ").repeated(80);
    // The query is 80 times 8, so 640 characters. The first 100 are repeated, and the ellipsis
    // stands inside the closing quotation mark.
    EXPECT_EQ(server.call(QStringLiteral("search_meetings"), {{"query", query}}).text,
              "No meetings match \u201c" + query.left(100) + "\u2026\u201d.");
    // Processing meetings are never search hits.
    EXPECT_EQ(call("search_meetings", R"({"query":"pricing"})").text,
              "No meetings match \u201cpricing\u201d.");

    EXPECT_EQ(call("get_meeting", R"({"id":"zz"})"),
              (MCPServer::ToolResult{"No meeting with that id.", true}));
}

// An argument of the wrong type is an error that names it, so that the model can correct its call;
// one left out keeps its default.
TEST_F(MCPServerFixture, WrongTypedArgumentsAreErrorsNamingThem) {
    // Without this the dictation rows would be answered with "Unknown tool" before their arguments
    // were looked at.
    share = true;
    // The id m1 exists, so the row with a wrong include_transcript can fail by its type alone, and
    // the valid calls after the table have something to find.
    meetings << meeting("m1", "Budget", 60, Meeting::Status::ready, "- notes");
    const struct {
        const char* tool;
        const char* arguments;
        const char* text;
    } cases[] = {
        {"search_meetings", R"({"query":123})",
         "Invalid argument \u201cquery\u201d: expected a string, got a number."},
        {"search_meetings", R"({"query":"budget","limit":"5"})",
         "Invalid argument \u201climit\u201d: expected an integer, got a string."},
        {"list_meetings", R"({"limit":2.5})",
         "Invalid argument \u201climit\u201d: expected an integer, got a number."},
        {"get_meeting", R"({"id":5})", "Invalid argument \u201cid\u201d: expected a string, got a number."},
        {"get_meeting", R"({"id":"m1","include_transcript":"yes"})",
         "Invalid argument \u201cinclude_transcript\u201d: expected a boolean, got a string."},
        {"list_commitments", R"({"owner":["everyone"]})",
         "Invalid argument \u201cowner\u201d: expected a string, got an array."},
        {"list_commitments", R"({"include_done":1})",
         "Invalid argument \u201cinclude_done\u201d: expected a boolean, got a number."},
        {"propose_action", R"({"commitment_id":"c","kind":"note","title":{}})",
         "Invalid argument \u201ctitle\u201d: expected a string, got an object."},
        {"search_dictations", R"({"query":null})",
         "Invalid argument \u201cquery\u201d: expected a string, got null."},
        // A count of nothing, and a choice as the schema lists it, not in another case.
        {"list_meetings", R"({"limit":0})", "Invalid argument \u201climit\u201d: expected 1 or more, got 0."},
        {"search_meetings", R"({"query":"budget","limit":0})",
         "Invalid argument \u201climit\u201d: expected 1 or more, got 0."},
        {"search_dictations", R"({"limit":-3})",
         "Invalid argument \u201climit\u201d: expected 1 or more, got -3."},
        {"propose_action", R"({"commitment_id":"c","kind":"Email","title":"t"})",
         "Invalid argument \u201ckind\u201d: expected one of \u201cemail\u201d, \u201creminder\u201d, "
         "\u201cnote\u201d, got \u201cEmail\u201d."},
        {"list_commitments", R"({"owner":"Everyone"})",
         "Invalid argument \u201cowner\u201d: expected one of \u201cmine\u201d, \u201ceveryone\u201d, got "
         "\u201cEveryone\u201d."},
    };
    for (const auto& c : cases) {
        const MCPServer::ToolResult result = call(c.tool, c.arguments);
        // The message names the tool and its arguments, since several rows share a tool.
        EXPECT_EQ(result.text, QString::fromUtf8(c.text)) << c.tool << " " << c.arguments;
        EXPECT_TRUE(result.isError) << c.tool << " " << c.arguments;
    }
    // Left out, or of the right type, they are taken as before; arguments not declared are let be.
    EXPECT_EQ(call("search_meetings", R"({"query":"budget","limit":5,"extra":[1]})"),
              call("search_meetings", R"({"query":"budget"})"));
    // Guards the comparison above, which two identical errors would also pass.
    EXPECT_FALSE(call("search_meetings", R"({"query":"budget"})").isError);
    EXPECT_FALSE(call("list_meetings", "{}").isError);
    EXPECT_EQ(call("get_meeting", R"({"id":"m1","include_transcript":false})"),
              call("get_meeting", R"({"id":"m1"})"));
}

TEST_F(MCPServerFixture, DictationSearchListsDateAppAndText) {
    share = true;
    // Each item is one minute older than the one before, so item 3 is dated 9:27. It alone
    // contains "budget", which makes the expected answer a single line.
    for (int i = 0; i < 12; ++i) {
        HistoryItem item;
        item.date = start.addSecs(-60 * i);
        item.appName = QStringLiteral("Mail");
        item.text = i == 3 ? QStringLiteral("the budget is approved") : QStringLiteral("hello %1").arg(i);
        history << item;
    }
    EXPECT_EQ(call("search_dictations", R"({"query":"budget"})").text,
              "[Oct 3, 2026 at 9:27 AM \u00b7 Mail] the budget is approved");
    // An empty query is allowed and matches everything, so the default limit of 10 cuts the 12
    // items. The next call raises the limit and gets them all.
    EXPECT_EQ(call("search_dictations", R"({"query":""})").text.split('\n').size(), 10);
    EXPECT_EQ(call("search_dictations", R"({"limit":12})").text.split('\n').size(), 12);
}

TEST_F(MCPServerFixture, CommitmentToolsReachTheirSources) {
    // The arguments arrive as the client sent them: no defaults are filled in for what was left
    // out.
    EXPECT_EQ(call("list_commitments", R"({"owner":"everyone"})").text,
              R"(commitments {"owner":"everyone"})");
}

// The standard-input loop over `input` through real file streams: its output, split at line feeds.
QList<QByteArray> runLoop(MCPServer& server, QByteArray input) {
    // The stream reads straight from the bytes of `input`, which is this function's own copy and
    // outlives the stream.
    std::FILE* in = fmemopen(input.data(), size_t(input.size()), "r");
    char* buffer = nullptr;
    size_t size = 0;
    // The stream allocates the buffer itself and sets `buffer` and `size` when it is flushed or
    // closed. Both are reliable only after the fclose below.
    std::FILE* out = open_memstream(&buffer, &size);
    EXPECT_EQ(server.run(in, out), 0);
    std::fclose(in);
    std::fclose(out);
    // Output that ends in a line feed leaves an empty last piece, so n answers give n + 1 entries.
    // The bytes are copied before the buffer is freed.
    const QList<QByteArray> lines = QByteArray(buffer, qsizetype(size)).split('\n');
    // Memory from open_memstream belongs to the caller once the stream is closed.
    std::free(buffer);
    return lines;
}

// The standard-input loop, through real file streams.
TEST_F(MCPServerFixture, StandardInputLoopWritesOneLinePerAnswer) {
    // The first line ends in CR LF and the last has no line end at all; both must still be
    // answered.
    QByteArray input =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r\n"
        "not json\n"
        "\n"
        "[{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}]\n"
        "\"text\"\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":\"x\",\"method\":\"tools/call\",\"params\":{\"name\":\"get_meeting\","
        "\"arguments\":{\"id\":\"m\"}}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"ping\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":5}\n"
        " \t\n"
        "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"nope\"}";
    // The line feeds in the title and notes must come out escaped, or one answer would spread over
    // several lines and break the framing.
    meetings << meeting("m", "Line\nbreaks", 60, Meeting::Status::ready, "a\nb");
    const QList<QByteArray> lines = runLoop(server, input);
    // Every line that holds something is answered, unparseable ones and batches too; blank lines
    // and notifications are not.
    const QByteArray parseError =
        R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
    // Of eleven input lines, the empty one, the one of blanks and the notification get no answer.
    // That leaves eight, plus the empty piece after the last line feed.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], R"({"id":1,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(lines[1], parseError);
    // A batch is answered by one array on one line, even when it holds a single message.
    EXPECT_EQ(lines[2], R"([{"id":2,"jsonrpc":"2.0","result":{}}])");
    EXPECT_EQ(lines[3], parseError) << "a text alone, as over HTTP";
    // In a raw string \n is a backslash and an n, which is the escaped form expected in the
    // output.
    EXPECT_TRUE(
        lines[4].startsWith(R"({"id":"x","jsonrpc":"2.0","result":{"content":[{"text":"## Line\nbreaks)"));
    EXPECT_EQ(lines[5], parseError) << "invalid UTF-8";
    EXPECT_EQ(lines[6], R"({"error":{"code":-32600,"message":"Invalid Request"},"id":7,"jsonrpc":"2.0"})");
    EXPECT_EQ(lines[7],
              R"({"error":{"code":-32601,"message":"Unknown method nope"},"id":3,"jsonrpc":"2.0"})");
    EXPECT_EQ(lines[8], "");
}

// Over standard input/output the server declares that its tool list may change, and once the
// client has initialised it says so when sharing the dictations switches.
TEST_F(MCPServerFixture, StandardOutputTellsOfAChangedToolList) {
    // One pipe carries the test's lines to the loop and the other brings the answers back. Index 0
    // is the reading end and index 1 the writing end.
    int input[2], output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    std::FILE* in = fdopen(input[0], "r");
    std::FILE* out = fdopen(output[1], "w");
    std::thread loop([&] {
        server.run(in, out, std::chrono::milliseconds(10));
        // Closed on the loop's thread as soon as the loop ends, so a test still waiting for a line
        // sees the end of the stream and does not hang.
        std::fclose(out);
    });
    std::FILE* answers = fdopen(output[0], "r");
    const auto send = [&](const QByteArray& line) {
        const QByteArray bytes = line + "\n";
        EXPECT_EQ(::write(input[1], bytes.constData(), size_t(bytes.size())), bytes.size());
    };
    // One line, or none when the loop has ended.
    const auto next = [&]() -> const QJsonObject {
        char* line = nullptr;
        size_t size = 0;
        // Waits until a whole line has come, which is how the test keeps in step with the loop
        // without sleeping.
        const ssize_t n = ::getline(&line, &size, answers);
        const QByteArray text = n > 0 ? QByteArray(line, n).trimmed() : QByteArray();
        std::free(line);
        // The const return type makes ["result"] pick the reading form of the operator: a missing
        // key gives an undefined value and nothing is inserted. At the end of the stream the
        // object is empty, so the checks fail instead of waiting.
        return QJsonDocument::fromJson(text).object();
    };
    send(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})");
    // Reading this answer before the switch makes sure the loop has handled initialize; a change
    // before that would not be announced.
    EXPECT_EQ(next()["result"]["capabilities"]["tools"]["listChanged"], true);
    share = true;
    // Arrives without a request, so the test reads it before sending anything more. Otherwise it
    // would be taken for the next answer.
    EXPECT_EQ(next(), object(R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})"));
    send(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    // The five tools that are always listed, plus the dictation search.
    EXPECT_EQ(next()["result"]["tools"].toArray().size(), 6);
    share = false;
    EXPECT_EQ(next()["method"].toString(), "notifications/tools/list_changed");
    ::close(input[1]);
    // Closing the writing end above gives the loop the end of its input, so it returns. Joining
    // first would wait forever. The stream it reads from is closed only afterwards.
    loop.join();
    std::fclose(in);
    std::fclose(answers);
}

// A line past the limit is answered with the invalid-request error and read past; the loop goes
// on with the next line. The limit holds with the line ending left out.
TEST_F(MCPServerFixture, StandardInputAnswersALineTooLongAndGoesOn) {
    // Makes a valid ping of exactly `size` bytes by padding an extra member. The 2 is for the
    // closing quote and brace: at size 60 with id 3 the start takes 45 bytes, leaving 13 for the
    // padding. The size must be larger than the start, or the padding length would be negative.
    const auto ping = [](int id, qsizetype size) {
        QByteArray line =
            "{\"jsonrpc\":\"2.0\",\"id\":" + QByteArray::number(id) + ",\"method\":\"ping\",\"p\":\"";
        return line + QByteArray(size - line.size() - 2, 'x') + "\"}";
    };
    const QByteArray tooLong = MCPServer::tooLongLine();
    // In the first row the CR LF brings the input two bytes past the limit, yet the line is
    // accepted. In the second, a ping after the long line shows that reading resumes at the right
    // place. The last expects a single error for 20 MB, not one per piece read.
    const struct {
        const char* name;
        QByteArray input;
        QList<QByteArray> lines;
    } cases[] = {
        {"exactly the limit, CR LF",
         ping(1, MCPServer::maxLineBytes) + "\r\n",
         {R"({"id":1,"jsonrpc":"2.0","result":{}})"}},
        {"one byte past",
         ping(2, MCPServer::maxLineBytes + 1) + "\n" + ping(3, 60) + "\n",
         {tooLong, R"({"id":3,"jsonrpc":"2.0","result":{}})"}},
        {"one byte past, then CR", ping(2, MCPServer::maxLineBytes + 1) + "\r\n", {tooLong}},
        {"20 MB, no line end", ping(4, 20'000'000), {tooLong}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> lines = runLoop(server, c.input);
        // Takes off the empty piece after the final line feed, which also checks that the output
        // ended with one.
        EXPECT_EQ(lines.takeLast(), "");
        EXPECT_EQ(lines, c.lines);
    }
    // The table compares against the server's own text, so this is where its wording is pinned,
    // including the limit written out.
    EXPECT_EQ(tooLong, R"({"error":{"code":-32600,"message":"Invalid Request: a message is limited to )"
                       R"(1,000,000 bytes"},"id":null,"jsonrpc":"2.0"})");
}

} // namespace
} // namespace talvoren

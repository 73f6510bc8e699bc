/*
 * Runs the real executable and judges it from outside, by its output lines, HTTP answers, exit
 * codes and the meetings left on disk. The server tests talk to one long-lived process, over pipes
 * or sockets, while the command tests run the program to its end and then read what it printed.
 * For the commands, a fake provider in the test process plays the language model, and the settings
 * that point to it are written before the start. Runs within a test share one home and one
 * QProcess, so data carries over from run to run and each run must have ended before the next
 * begins.
 */
#include "knowledge/MCPEndToEnd.h"
#include "commitments/Commitments.h"
#include "home/DemoMeetings.h"
#include "knowledge/CurlPost.h"
#include "knowledge/RawHttp.h"
#include "meetings/MeetingStore.h"
#include "settings/DateStyle.h"
#include "settings/HistoryStore.h"
#include "support/FakeHttpServer.h"
#include "support/PrivateHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <random>

namespace talvoren {
namespace {

using testing::post;
using testing::RawAnswer;
using testing::RawConnection;

// The order of the steps counts: the tool list is measured before and after sharing is switched
// on, 5 and then 6. Request ids need not rise, since answers are matched by their order on the
// pipe.
TEST_F(MCPEndToEnd, StandardIOServesTheToolsOnDiskData) {
    start({"--mcp"});
    const QJsonObject initialized =
        ask(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Editor"}}})");
    EXPECT_EQ(initialized["result"]["serverInfo"]["name"].toString(), "talvoren");
    EXPECT_EQ(initialized["result"]["capabilities"]["tools"]["listChanged"], true);
    // The notification goes unanswered, the line that does not parse is answered.
    process.write("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\nnonsense\n");
    EXPECT_EQ(nextLine()["error"]["code"].toInt(), -32700);
    QJsonObject answer = ask(
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_meeting","arguments":{"id":"live"}}})");
    EXPECT_EQ(answer["id"].toInt(), 2);
    // The live meeting is a copy of the finished one, notes and transcript included, so ending at
    // "(recording)" shows that neither is handed out while it is being recorded.
    EXPECT_TRUE(toolText(answer).endsWith("min, id: live\n(recording)")) << toolText(answer).toStdString();
    answer = ask(
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"search_meetings","arguments":{"query":"budget"}}})");
    EXPECT_TRUE(toolText(answer).startsWith("## Budget review \u2014 ")) << toolText(answer).toStdString();
    // The stored duration of 600 seconds appears as 10 min.
    EXPECT_TRUE(toolText(answer).endsWith("10 min, id: m1\n- Dana sends the budget"));

    answer = ask(
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"list_commitments","arguments":{}}})");
    // The default of true makes a missing flag fail too: the result has to say explicitly that it
    // is no error.
    EXPECT_FALSE(answer.value("result").toObject().value("isError").toBool(true));
    answer = ask(
        R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"propose_action","arguments":{"commitment_id":"x","kind":"note","title":"t"}}})");
    EXPECT_EQ(toolText(answer),
              "No commitment has the id \"x\". Call list_commitments and use a commitment_id from it.");

    // Sharing switched on in the app reaches the running server at its next call, and the client
    // hears that the list changed, as the server declared it would.
    EXPECT_EQ(ask(R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})")["result"]["tools"].toArray().size(),
              5);
    setShareHistory(true);
    // No request is sent here, so this waits for a line the server writes by itself. It has to be
    // read before the next ask(), which would otherwise take it for its answer.
    EXPECT_EQ(nextLine()["method"].toString(), "notifications/tools/list_changed");
    EXPECT_EQ(ask(R"({"jsonrpc":"2.0","id":5,"method":"tools/list"})")["result"]["tools"].toArray().size(),
              6);
    answer = ask(
        R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"search_dictations","arguments":{"query":"budget"}}})");
    EXPECT_TRUE(toolText(answer).endsWith(" \u00b7 Mail] the quarterly budget is approved"))
        << toolText(answer).toStdString();

    // End of input is what tells the server to quit, with exit code 0. The check for empty output
    // afterwards catches any surplus answer that no step above has read.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(process.readAllStandardOutput(), "");
}

// The protocol's own rules over both transports of the real executable: the revision answered,
// the errors of what is no request, and arguments of the wrong type.
TEST_F(MCPEndToEnd, BothTransportsAnswerByTheProtocolsRules) {
    // The version comes with its own JSON quotes and is pasted in as it is, so "2025-03-26" in
    // quotes yields a string value, and an empty pair of quotes an empty string.
    const auto initialize = [](const char* version) {
        return QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)") +
               version + "}}";
    };
    // One table drives both transports, and only the HTTP run looks at the status. Messages that
    // are no valid request give 400 with an error code, while a wrong argument to a tool is a
    // normal 200 whose result text explains the mistake.
    const struct {
        const char* name;
        QByteArray message;
        int status; // over HTTP
        const char* member;
        QJsonValue value;
    } cases[] = {
        {"a revision followed", initialize(R"("2025-03-26")"), 200, "protocolVersion", "2025-03-26"},
        {"an unknown revision", initialize(R"("2099-01-01")"), 200, "protocolVersion", "2025-06-18"},
        {"an empty revision", initialize(R"("")"), 200, "protocolVersion", "2025-06-18"},
        {"not a request", R"({"jsonrpc":"2.0","id":7,"method":5})", 400, "error", -32600},
        {"not JSON", "not json", 400, "error", -32700},
        {"a wrong-typed argument",
         R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"search_meetings","arguments":{"query":123}}})",
         200, "text", "Invalid argument \u201cquery\u201d: expected a string, got a number."},
    };
    // Any member name other than the first two means the tool's text. A path that is absent gives
    // an undefined value, which equals none of the expected strings or numbers, so the comparison
    // fails instead of crashing.
    const auto pick = [](const QJsonObject& answer, const char* member) -> QJsonValue {
        if (QByteArray(member) == "protocolVersion") return answer["result"]["protocolVersion"];
        if (QByteArray(member) == "error") return answer["error"]["code"];
        return answer["result"]["content"][0]["text"];
    };
    start({"--mcp"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pick(ask(c.message), c.member), c.value) << "standard input/output";
    }
    // The HTTP server below is started through the same QProcess, which does not start a second
    // program while the first is running.
    process.kill();
    process.waitForFinished(5000);

    const int port = startHTTP();
    ASSERT_GT(port, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::CurlAnswer answer = testing::curlPost(port, {c.message, {}});
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(pick(QJsonDocument::fromJson(answer.body).object(), c.member), c.value) << "HTTP";
    }
    // What only HTTP carries: the revision header, a body that waits for "100 Continue", chunks.
    const QByteArray ping = R"({"jsonrpc":"2.0","id":1,"method":"ping","pad":")" + QByteArray(50'000, 'x') + "\"}";
    EXPECT_EQ(testing::curlPost(port, {ping, {"MCP-Protocol-Version: 1999-01-01"}}).status, 400);
    // The keys come back in alphabetical order, id before jsonrpc, because QJsonObject keeps them
    // sorted. That makes a comparison of the exact bytes possible.
    EXPECT_EQ(testing::curlPost(port, {ping, {"Expect: 100-continue"}}).body, R"({"id":1,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(testing::curlPost(port, {ping, {}, 4096}).body, R"({"id":1,"jsonrpc":"2.0","result":{}})");
}

// Random and mutated messages, seeded so that a failure can be replayed.
class Mutator {
public:
    // The seed fixes the whole sequence of draws. One more or one fewer call to pick() anywhere
    // shifts every later message, so a changed generator no longer replays an earlier failure from
    // the same seed.
    explicit Mutator(unsigned seed) : m_random(seed) {}

    // Picks one of eight templates, then one of five treatments with equal chance: unchanged,
    // replaced by random bytes, partly overwritten, cut short, or dropped in favour of a
    // well-formed request with odd values. Valid messages stay in the mix, so good and bad input
    // alternate on one server.
    QByteArray message() {
        static const QList<QByteArray> templates{
            R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
            R"({"jsonrpc":"2.0","id":"x","method":"initialize","params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"c"}}})",
            R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
            R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"search_meetings","arguments":{"query":"budget","limit":3}}})",
            R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_meeting","arguments":{"id":"m1","include_transcript":true}}})",
            R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"list_meetings","arguments":{"limit":50}}})",
            R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"list_commitments","arguments":{"owner":"everyone"}}})",
            R"([{"jsonrpc":"2.0","id":7,"method":"ping"},{"jsonrpc":"2.0","method":"x"}])",
        };
        QByteArray bytes = templates[pick(templates.size())];
        switch (pick(5)) {
        case 0:
            return bytes;
        case 1:
            // Gives 0 to 199 bytes, so an empty message is possible too.
            return randomBytes(pick(200));
        case 2:
            // The count is drawn once, before the first round, and lies between 1 and 6. Positions
            // may repeat, so fewer bytes than that can end up changed.
            for (int i = 0, n = 1 + pick(6); i < n; ++i)
                bytes[pick(bytes.size())] = char(pick(256));
            return bytes;
        case 3:
            // The length drawn is at most one less than the full size, so at least the last byte
            // is missing and the JSON is never complete.
            return bytes.left(pick(bytes.size()));
        default: {
            // A valid shape with hostile values.
            static const QList<QByteArray> values{"null",
                                                  "[]",
                                                  "{}",
                                                  "-1",
                                                  "1e308",
                                                  "\"\"",
                                                  "\"\\u0000\"",
                                                  "true",
                                                  "123456789012345678901234567890",
                                                  "\"tools/call\"",
                                                  "[[[[[]]]]]"};
            QByteArray out =
                R"({"jsonrpc":"2.0","id":$,"method":$,"params":{"name":$,"arguments":{"id":$,"limit":$,"query":$}}})";
            // Each of the six placeholders gets a draw of its own. The loop ends because no value
            // contains a dollar sign; adding one that does could keep it running.
            while (out.contains('$'))
                out.replace(out.indexOf('$'), 1, values[pick(values.size())]);
            return out;
        }
        }
    }
    QByteArray randomBytes(int size) {
        QByteArray out(size, '\0');
        for (char& c : out)
            c = char(pick(256));
        return out;
    }
    // Gives a number from 0 to bound - 1, so 5 yields 0 to 4. A bound of zero or less gives 0
    // without a draw, since the distribution needs a range that is not reversed; the 0 is then no
    // valid index into an empty list.
    int pick(qsizetype bound) {
        return bound <= 0 ? 0 : int(std::uniform_int_distribution<qsizetype>(0, bound - 1)(m_random));
    }

private:
    std::mt19937 m_random;
};

// A server that never draws, records or recognises speech keeps the libraries for them out of
// its memory, in both modes and with the process id the client started.
TEST_F(MCPEndToEnd, ServersLoadNoneOfTheAppsLibraries) {
    for (const QStringList& mode : {QStringList{"--mcp"}, QStringList{"--mcp-http", "--port", "0"}}) {
        SCOPED_TRACE(mode.join(' ').toStdString());
        if (mode.first() == "--mcp") {
            start(mode);
            // The answered ping proves that the server is up and working before its memory map is
            // read. In the other mode the start line that startHTTP() waits for does the same.
            EXPECT_EQ(ask(R"({"jsonrpc":"2.0","id":1,"method":"ping"})")["id"].toInt(), 1);
        } else {
            ASSERT_GT(startHTTP(), 0);
        }
        // Linux lists here the files mapped into a process, shared libraries among them.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(process.processId()));
        ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        // The checks below look for absence and would all pass on an empty or foreign map. Finding
        // a library the server does need rules that out.
        EXPECT_TRUE(mapped.contains("libQt6Core")) << "not the server's own map";
        for (const char* library : {"libQt6Gui", "libQt6Widgets", "libavcodec", "libonnxruntime", "libpulse",
                                    "libpocketsphinx", "libX11"})
            EXPECT_FALSE(mapped.contains(library)) << library;
        process.kill();
        process.waitForFinished(5000);
    }
}

// Sends everything first and reads only after the exit. The number of answers is not checked, as
// notifications get none; what counts is that each line written is a proper answer and that the
// last request is still served.
TEST_F(MCPEndToEnd, StandardIOSurvivesBadInput) {
    start({"--mcp"});
    Mutator mutator(20261216);
    QByteArray lines;
    // Random bytes can contain a newline, which would split one message into two. Replacing it
    // keeps one message to a line.
    for (int i = 0; i < 3000; ++i)
        lines += mutator.message().replace('\n', ' ') + "\n";
    process.write(lines);
    // Every answer is one JSON object line; the server still answers a good request after all that.
    process.write(R"({"jsonrpc":"2.0","id":"last","method":"ping"})"
                  "\n");
    // The channel closes only after the buffered lines have been written. waitForFinished() keeps
    // feeding the input and collecting the output meanwhile, so neither side stalls on a full
    // pipe.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // Output ending in a newline leaves an empty last entry: two answers give three entries. The
    // loop below therefore stops one short, and the final answer sits at size - 2.
    const QList<QByteArray> out = process.readAllStandardOutput().split('\n');
    ASSERT_GE(out.size(), 2);
    for (qsizetype i = 0; i + 1 < out.size(); ++i) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(out[i], &error);
        // An object, or for a batch an array of them.
        ASSERT_TRUE(document.isObject() || document.isArray()) << out[i].toStdString();
        const QJsonArray answers = document.isArray() ? document.array() : QJsonArray{document.object()};
        // An empty array would slip through the loop below without a single check, and a batch
        // that has nothing to answer should produce no line at all.
        ASSERT_FALSE(answers.isEmpty()) << out[i].toStdString();
        for (const QJsonValue& answer : answers)
            EXPECT_EQ(answer["jsonrpc"].toString(), "2.0") << out[i].toStdString();
    }
    EXPECT_EQ(out.last(), "");
    EXPECT_EQ(out[out.size() - 2], R"({"id":"last","jsonrpc":"2.0","result":{}})");
}

// Each round opens a new connection, sends one request and demands a reply that begins like
// HTTP/1.1, even for random bytes or an unknown version. The first round without one ends the test
// and names its number, which together with the seed leads back to the request.
TEST_F(MCPEndToEnd, HTTPSurvivesBadInput) {
    const int port = startHTTP();
    ASSERT_GT(port, 0);
    Mutator mutator(1216);
    static const QList<QByteArray> heads{"POST /mcp HTTP/1.1", "GET /mcp HTTP/1.1", "POST /mcp?x HTTP/1.0",
                                         "POST / HTTP/1.1",    "PUT /mcp HTTP/9",   "POST /mcp"};
    static const QList<QByteArray> headers{"Content-Length: -1",
                                           "Content-Length: 99999999",
                                           "Content-Length: +3",
                                           "Transfer-Encoding: chunked",
                                           "Origin: http://evil.example",
                                           "Origin: http://localhost",
                                           "Authorization: Bearer x",
                                           "NoColon",
                                           "Content-Length: 18446744073709551616",
                                           ": empty"};
    int answered = 0;
    for (int i = 0; i < 2000; ++i) {
        QByteArray request;
        // About a quarter of the requests are plain noise of 1 to 300 bytes. The others look like
        // HTTP, with a start line, up to two odd headers and a mutated body.
        if (mutator.pick(4) == 0) {
            request = mutator.randomBytes(1 + mutator.pick(300));
        } else {
            const QByteArray body = mutator.message();
            request = heads[mutator.pick(heads.size())] + "\r\n";
            for (int h = 0, n = mutator.pick(3); h < n; ++h)
                request += headers[mutator.pick(headers.size())] + "\r\n";
            // Half of these requests carry the true length. It can stand next to a drawn header
            // that contradicts it, such as -1 or 99999999, or two drawn ones can clash with each
            // other.
            if (mutator.pick(2)) request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
            request += "\r\n" + body;
        }
        RawConnection client(port);
        ASSERT_TRUE(client.connected()) << "request " << i;
        client.send(request);
        // Nothing more is sent after this, so a request that announced 99999999 bytes stays
        // incomplete, and it too must be answered.
        client.finishSending();
        const auto reply = client.readAll();
        ASSERT_TRUE(reply) << "request " << i << " got no answer";
        ASSERT_TRUE(reply->startsWith("HTTP/1.1 ")) << "request " << i;
        ++answered;
    }
    EXPECT_EQ(answered, 2000);
    // A real tool call on a new connection shows that the server still reaches the stored meetings
    // after the 2000 requests, beyond merely being alive.
    RawConnection client(port);
    client.send(post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_meetings"}})"));
    const RawAnswer answer = RawAnswer::from(client.readAll().value_or(QByteArray()));
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body.contains("Budget review")) << answer.body.toStdString();
    EXPECT_EQ(process.state(), QProcess::Running);
}

// Every case has to end by itself with exit code 1 and its reason on standard output. That is why
// start() is used: startHTTP() would wait for a start line and report its absence.
TEST_F(MCPEndToEnd, HTTPStartUpRefusals) {
    const struct {
        QStringList args;
        QString token;
        QString line;
    } cases[] = {
        {{"--mcp-http", "--bind", "0.0.0.0"},
         {},
         "error: set TALVOREN_MCP_TOKEN before listening on 0.0.0.0; without a token Talvoren only serves "
         "loopback."},
        {{"--mcp-http", "--port", "70000"}, {}, "error: bad port 70000"},
        {{"--mcp-http", "--bind", "203.0.113.9", "--port", "0"},
         "tok",
         "error: Cannot assign requested address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QMap<QString, QString> env;
        // start() has already removed an inherited token, so leaving the variable out means the
        // server really has none. The last case needs one to get past the refusal that the first
        // case expects, and fails at the bind instead, as its address is from a range reserved for
        // documentation.
        if (!c.token.isEmpty()) env.insert("TALVOREN_MCP_TOKEN", c.token);
        start(c.args, env);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), c.line);
    }
}

TEST_F(MCPEndToEnd, HTTPWithATokenOnAllAddresses) {
    // The token is surrounded by blanks and a newline, yet the client below is served with the
    // bare word, so the server has to trim it. startHTTP() is no help here because its pattern
    // accepts the loopback address only.
    start({"--mcp-http", "--port", "0", "--bind", "0.0.0.0"}, {{"TALVOREN_MCP_TOKEN", "  tok \n"}});
    ASSERT_TRUE(process.waitForReadyRead(10000));
    const QString line = QString::fromUtf8(process.readLine()).trimmed();
    EXPECT_TRUE(line.endsWith("/mcp \u00b7 bearer token required")) << line.toStdString();
    // The first colon follows the scheme and the second the host, so field 2 begins with the port:
    // "41234/mcp" and the rest of the line, of which the part before the slash is 41234.
    const int port = line.section(':', 2).section('/', 0, 0).toInt();
    const QByteArray ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    RawConnection refused(port);
    refused.send(post(ping, "Authorization: Bearer nope\r\n"));
    EXPECT_EQ(RawAnswer::from(refused.readAll().value_or(QByteArray())).status, 401);
    RawConnection served(port);
    served.send(post(ping, "Authorization: Bearer tok\r\n"));
    EXPECT_EQ(RawAnswer::from(served.readAll().value_or(QByteArray())).status, 200);
}

// The knowledge commands of the command line against a provider on 127.0.0.1.
class KnowledgeCommands : public MCPEndToEnd {
protected:
    using FakeHttpServer = testing::FakeHttpServer;
    FakeHttpServer provider;

    // The base class has stored the meetings by now, and the provider member already exists, so
    // its address can go into the settings. They reach the disk when `settings` is destroyed at
    // the end of this constructor, before a test starts the program.
    KnowledgeCommands() {
        QSettings settings(home.filePath(".config/Talvoren/Talvoren.conf"), QSettings::IniFormat);
        settings.setValue("baseURL.custom", provider.url());
        settings.setValue("cleanupModel.custom", "fast-test");
        settings.setValue("smartModel.custom", "smart-test");
        provider.setHandler([](const FakeHttpServer::Request& request) {
            // The request itself decides the form of the reply: a stream of events, or one JSON
            // document for anything else.
            if (request.json().value("stream").toBool()) {
                // A reasoning model's thought first, its tags cut across pieces that come a frame or
                // more apart, as a model's tokens do.
                auto events = std::make_shared<QList<QByteArray>>();
                // Joined, the pieces read "<think>Who was it?</think>Dana sends it [Budget
                // review]". No single piece holds a whole tag, so a reader that examines them one
                // at a time would let the thought through.
                for (const char* piece : {"<", "thi", "nk>Who was it", "?</th", "ink>Dana sends ", "it [Budget review]"})
                    *events << QByteArray("data: {\"model\":\"smart-test\",\"choices\":[{\"delta\":{\"content\":\"") +
                                   piece + "\"}}]}\n\n";
                *events << "data: [DONE]\n\n";
                FakeHttpServer::Response response;
                response.headers.append({QByteArray("Content-Type"), QByteArray("text/event-stream")});
                // Called for one piece at a time after the handler has returned, hence the shared
                // ownership of the list. Six pieces and the end marker at 40 ms each take at least
                // 280 ms; an empty optional then ends the body.
                response.pieces = [events]() -> std::optional<QByteArray> {
                    if (events->isEmpty()) return std::nullopt;
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                    return events->takeFirst();
                };
                return response;
            }
            return FakeHttpServer::Response::json(QJsonObject{
                {"model", "smart-test"},
                {"choices",
                 QJsonArray{QJsonObject{
                     {"message", QJsonObject{{"role", "assistant"}, {"content", "Dana sends it."}}}}}}});
        });
    }

    // Returns standard output as lines and leaves the exit code for the caller to check. A final
    // newline adds an empty last entry, and a run that prints nothing gives a list of one empty
    // string. The process has ended by then, so a test can call this repeatedly.
    QStringList runToEnd(const QStringList& args, const QMap<QString, QString>& env = {}) {
        start(args, env);
        EXPECT_TRUE(process.waitForFinished(60000));
        QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
        // The provider switch announces itself first.
        if (lines.value(0).startsWith("provider: ")) lines.removeFirst();
        return lines;
    }
    // What the run that ended said on standard error.
    QStringList errors() { return QString::fromUtf8(process.readAllStandardError()).split('\n'); }
};

TEST_F(KnowledgeCommands, AskMeetingsAnswersOnceOrStreamed) {
    // The fixture stores the meeting's date in UTC, but the label shows the local day, so the date
    // is converted before it is formatted.
    const QString label =
        "Budget review (" +
        DateStyle::abbreviated(QDateTime::currentDateTimeUtc().addDays(-1).toLocalTime().date()) + ")";
    QStringList lines = runToEnd({"--ask-meetings", "who sends the budget?", "--provider", "custom"});
    EXPECT_EQ(process.exitCode(), 0) << lines.join('\n').toStdString();
    static const QRegularExpression answerLine("^answer \\[\\d+ ms\\]:$");
    // A fatal check, since the lines are indexed directly below and a shorter list would crash the
    // test.
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(answerLine.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "Dana sends it.");
    EXPECT_EQ(lines[2], "sources: [\"" + label + "\"]");
    // The second message of the first request carries the meetings. It shows that the answer was
    // asked for with the stored notes, under the same label that is printed as the source.
    const QString prompt =
        provider.request(0).json().value("messages").toArray().at(1).toObject().value("content").toString();
    EXPECT_TRUE(prompt.startsWith("Meetings:\n### " + label + "\n- Dana sends the budget\n"))
        << prompt.toStdString();

    lines = runToEnd({"--ask-meetings", "who sends the budget?", "--stream", "--provider", "custom"});
    EXPECT_EQ(process.exitCode(), 0);
    ASSERT_GE(lines.size(), 2);
    // The streamed text has lost its thought, although the tags arrived in fragments, and the
    // citation in brackets remains.
    EXPECT_EQ(lines[0], "Dana sends it [Budget review]");
    static const QRegularExpression closing(
        "^\\[\\d+ ms\\] by smart-test \u00b7 127\\.0\\.0\\.1 \u00b7 sources: \\[\"(.*)\"\\]$");
    const auto match = closing.match(lines[1]);
    EXPECT_TRUE(match.hasMatch()) << lines[1].toStdString();
    EXPECT_EQ(match.captured(1), label);
}

TEST_F(KnowledgeCommands, CommitmentCommandsReadTheStoredMeetings) {
    // No next step was made: said on the error stream, with what there is to pick from.
    QStringList lines = runToEnd({"--next-step", "zzz nothing"});
    EXPECT_EQ(process.exitCode(), 1);
    // One empty string means that standard output stayed silent.
    EXPECT_EQ(lines, QStringList{""});
    lines = errors();
    EXPECT_EQ(lines.value(0), "no commitment matches \u201czzz nothing\u201d. Commitments:");
    // Leaves out the heading and the empty entry after the last newline: of four entries, the
    // middle two remain. The meeting still being recorded has the same notes, so a line with its
    // id would show that it was read as well.
    for (const QString& line : lines.mid(1, lines.size() - 2))
        EXPECT_TRUE(line.startsWith("  m1|")) << line.toStdString();

    lines = runToEnd({"--commitments"});
    EXPECT_TRUE(lines.value(0).startsWith("parsed ")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.value(0).endsWith(" action items"));
}

TEST_F(KnowledgeCommands, SampleMeetingsAreSeededUsedAndRemoved) {
    const QList<Meeting> samples = DemoMeetings::all(QDateTime::currentDateTime());
    QStringList expected{"seeded 4 sample meetings:"};
    for (const Meeting& m : samples)
        expected << "  " + m.title + " (" + DateStyle::abbreviated(m.date.toLocalTime().date()) + ")";
    const QString root = home.filePath(".local/share/Talvoren/Meetings");
    // Opens the store anew at each call, because the folder is changed by another process between
    // the calls.
    const auto sampleIDs = [&] {
        QStringList ids;
        for (const Meeting& m : MeetingStore(root).meetings())
            ids << m.id;
        return ids;
    };
    EXPECT_EQ(runToEnd({"--seed-demo"}).mid(0, 5), expected);
    // Seeding again has to report the same and leave four samples rather than eight, as the count
    // below confirms. The five lines compared are the headline and one for each sample.
    EXPECT_EQ(runToEnd({"--seed-demo"}).mid(0, 5), expected);
    const QStringList seeded = sampleIDs();
    EXPECT_EQ(seeded.filter(QRegularExpression("^demo-")).size(), 4) << seeded.join(' ').toStdString();
    EXPECT_TRUE(seeded.contains("m1"));

    EXPECT_EQ(runToEnd({"--remove-demo"}).value(0), "removed 4 sample meetings");
    // The second removal finds nothing and still reports normally. The user's own meeting has to
    // outlast both.
    EXPECT_EQ(runToEnd({"--remove-demo"}).value(0), "removed 0 sample meetings");
    EXPECT_EQ(sampleIDs().filter(QRegularExpression("^demo-")).size(), 0);
    EXPECT_TRUE(sampleIDs().contains("m1"));

    // With a model the notes are written again, and say by whom.
    const QStringList written = runToEnd({"--seed-demo", "--with-ai", "--provider", "custom"});
    EXPECT_EQ(process.exitCode(), 0);
    ASSERT_GE(written.size(), 5);
    for (qsizetype i = 1; i < 5; ++i)
        EXPECT_EQ(written[i], expected[i] + " · notes by smart-test · 127.0.0.1");
    for (const Meeting& m : MeetingStore(root).meetings()) {
        if (m.id.startsWith("demo-")) {
            EXPECT_EQ(m.notes, "Dana sends it.");
        }
    }
}

TEST_F(KnowledgeCommands, DemoSwitchWorksOnTheSamplesUnstored) {
    const QList<Meeting> samples = DemoMeetings::all(QDateTime::currentDateTime());
    // The expected count comes from the same parser applied to the same samples, so it follows
    // when the sample notes change.
    const qsizetype parsed = Commitments::parse(samples).size();
    // Takes the place of the fixture's handler for this test. The content is JSON inside a JSON
    // string, naming one item by its index, because this command expects a structured answer
    // rather than prose.
    provider.setHandler([](const FakeHttpServer::Request&) {
        const QString grouped = R"({"items":[{"ids":[0],"task":"Send Nandini the offer","owner":"You",)"
                                R"("due":null,"done":null}]})";
        return FakeHttpServer::Response::json(QJsonObject{
            {"model", "smart-test"},
            {"choices", QJsonArray{QJsonObject{
                            {"message", QJsonObject{{"role", "assistant"}, {"content", grouped}}}}}}});
    });
    QStringList lines = runToEnd({"--commitments", "--demo", "--provider", "custom"});
    EXPECT_EQ(process.exitCode(), 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.value(0), QString("parsed %1 action items").arg(parsed));
    EXPECT_TRUE(QRegularExpression("^organized \\[\\d+ ms\\] by smart-test · 127\\.0\\.0\\.1:$")
                    .match(lines.value(1))
                    .hasMatch())
        << lines.value(1).toStdString();
    // The wording and owner come from the provider's reply, which shows that the grouped items are
    // printed and not just the parsed notes.
    EXPECT_TRUE(lines.join('\n').contains("] Send Nandini the offer — You, "));

    runToEnd({"--next-step", "zzz nothing", "--demo"});
    EXPECT_EQ(process.exitCode(), 1);
    lines = errors();
    EXPECT_EQ(lines.value(0), "no commitment matches \u201czzz nothing\u201d. Commitments:");
    // Skips the heading and counts the lines that carry a sample's id; every parsed commitment has
    // to be offered.
    EXPECT_EQ(lines.mid(1).filter(QRegularExpression("^  demo-")).size(), parsed);
    // Nothing of the samples was stored.
    for (const Meeting& m : MeetingStore(home.filePath(".local/share/Talvoren/Meetings")).meetings()) {
        EXPECT_FALSE(m.id.startsWith("demo-"));
    }
}

TEST_F(KnowledgeCommands, AskPrintsTheRoutedIntentAndDoesNothing) {
    // The reply describes an email as JSON, with an escaped line break in its body that becomes a
    // real one when parsed.
    provider.setHandler([](const FakeHttpServer::Request&) {
        const QString reply =
            R"({"type":"email","to":"dana@acme.test","subject":"Budget","body":"Hi Dana,\nit is done."})";
        return FakeHttpServer::Response::json(QJsonObject{
            {"model", "smart-test"},
            {"choices",
             QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", reply}}}}}}});
    });
    QStringList lines =
        runToEnd({"--ask", "mail Dana about the budget", "--selection", "Q3 budget", "--provider", "custom"});
    EXPECT_EQ(process.exitCode(), 0) << lines.join('\n').toStdString();
    const auto match = QRegularExpression("^ask \\[\\d+ ms\\]: (.*)$").match(lines.value(0));
    ASSERT_TRUE(match.hasMatch()) << lines.value(0).toStdString();
    // The line break is printed as a backslash and an n again. This keeps the intent on one line,
    // which the pattern above relies on, as its dot does not match a newline.
    EXPECT_EQ(match.captured(1),
              R"(email(to: "dana@acme.test", subject: "Budget", body: "Hi Dana,\nit is done."))");
    const QString request =
        provider.request(0).json()["messages"].toArray().at(1).toObject()["content"].toString();
    EXPECT_EQ(request, "Request: mail Dana about the budget\n\nSelected text:\nQ3 budget");

    // Without a model the error exit.
    runToEnd({"--ask", "what time is it", "--provider", "local"});
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(errors().value(0), "error: Command mode needs a cloud API key or an on-device language model");
}

TEST_F(KnowledgeCommands, ResearchWithoutAKeyEndsWithTheError) {
    // A single blank has to count as no key. Setting it also replaces any real key in the
    // inherited environment, which start() does not remove by itself.
    runToEnd({"--research", "pricing"}, {{"TAVILY_API_KEY", " "}});
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(errors().value(0),
              "error: Research needs a Tavily API key: add one in Settings \u2192 Meetings, or set "
              "TAVILY_API_KEY.");
}

} // namespace
} // namespace talvoren

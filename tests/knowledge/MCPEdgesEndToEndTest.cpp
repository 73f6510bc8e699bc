/*
 * Sends one table of messages to the executable twice, first as lines on standard input and then
 * as HTTP posts, and expects the same answer from both, with a status besides for HTTP. A second
 * table then sends raw requests that test HTTP framing, headers and size. Two requests that never
 * finish are opened before that table and read after it, so that their timeout passes while other
 * work goes on. Small builders put together the expected JSON, which is mostly compared byte for
 * byte.
 */
#include "knowledge/MCPEndToEnd.h"
#include "knowledge/RawHttp.h"

#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The protocol at its edges, asked of the real executable over standard input/output and over
// HTTP alike: what each message gets, and, for what only HTTP carries, what each request gets.
namespace talvoren {
namespace {

using testing::pings;
using testing::post;
using testing::RawAnswer;
using testing::RawConnection;

// The id goes in as raw JSON, so null and 3 both work without quotes.
QByteArray invalid(const char* id) {
    return R"({"error":{"code":-32600,"message":"Invalid Request"},"id":)" + QByteArray(id) +
           R"(,"jsonrpc":"2.0"})";
}

// Arguments are pasted in as they are, which lets a row send "[]" where an object belongs.
QByteArray call(int id, const char* tool, const char* arguments) {
    return R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) +
           R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments + "}}";
}

// A tool that refuses its arguments still gives a JSON-RPC result, marked isError, and not a
// JSON-RPC error. That is why such rows expect HTTP status 200.
QByteArray refused(int id, const char* text) {
    return R"({"id":)" + QByteArray::number(id) + R"(,"jsonrpc":"2.0","result":{"content":[{"text":")" +
           text + R"(","type":"text"}],"isError":true}})";
}

// Each id of a batch past the limit, refused.
QByteArray eachRefused(int count) {
    // Ids run from 0 to count - 1 and have to match those that pings() hands out, since the whole
    // array is compared.
    QByteArray out = "[";
    for (int i = 0; i < count; ++i)
        out += (i ? "," : "") +
               QByteArray(R"({"error":{"code":-32600,"message":"Invalid Request: a batch holds at most 100 )"
                          R"(messages"},"id":)") +
               QByteArray::number(i) + R"(,"jsonrpc":"2.0"})";
    return out + "]";
}

// A call without a usable tool name is a JSON-RPC error, unlike arguments that a tool refuses.
// Over HTTP the status is still 200.
QByteArray unnamed(int id, const char* got) {
    return R"({"error":{"code":-32602,"message":"Invalid params: “name” must be the tool's name as a )"
           R"(string, got )" +
           QByteArray(got) + R"(."},"id":)" + QByteArray::number(id) + R"(,"jsonrpc":"2.0"})";
}

TEST_F(MCPEndToEnd, TheProtocolsEdgesOverBothTransports) {
    // 80,000 bytes, below the server's ceiling of 1,000,000. The answer quotes the first 100:
    // twelve times "pricing " makes 96, then "pric" and an ellipsis.
    const QByteArray longQuery = QByteArray("pricing ").repeated(10'000);
    const struct {
        const char* name;
        QByteArray message;
        // Each header needs its own line end, because the authorization line is appended straight
        // after. In the initialize row an unknown revision does no harm and the answer names
        // 2025-06-18; on a later request the same header is refused, as the second table shows.
        QByteArray headers; // over HTTP
        // A batch gets 200 as soon as one of its messages is served, as with the ping between 1
        // and "x"; "[1,2]" holds none and gets 400, though its body has the same form.
        int status;         // over HTTP
        QByteArray answer;  // the same over both; none: no answer at all
        // False for the initialize row and the commitments' heading, where the answer has more in
        // it than the row spells out.
        bool whole = true;  // else the answer holds it
    } cases[] = {
        {"initialize, naming in its header a revision not followed",
         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
         "MCP-Protocol-Version: 2099-01-01\r\n", 200, R"("protocolVersion":"2025-06-18")", false},
        {"an empty batch", "[]", {}, 400, invalid("null")},
        {"a batch of a request among other values",
         R"([1,{"jsonrpc":"2.0","id":2,"method":"ping"},"x"])",
         {},
         200,
         "[" + invalid("null") + R"(,{"id":2,"jsonrpc":"2.0","result":{}},)" + invalid("null") + "]"},
        {"a batch of no messages at all",
         "[1,2]",
         {},
         400,
         "[" + invalid("null") + "," + invalid("null") + "]"},
        {"another JSON-RPC version", R"({"jsonrpc":"1.0","id":3,"method":"ping"})", {}, 400, invalid("3")},
        {"no JSON-RPC version", R"({"id":4,"method":"ping"})", {}, 400, invalid("4")},
        {"a null id", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", {}, 400, invalid("null")},
        {"an owner outside its choices",
         call(5, "list_commitments", R"({"owner":"all"})"),
         {},
         200,
         refused(5, "Invalid argument \u201cowner\u201d: expected one of \u201cmine\u201d, "
                    "\u201ceveryone\u201d, got "
                    "\u201call\u201d.")},
        {"the query left out",
         call(6, "search_meetings", "{}"),
         {},
         200,
         refused(6, "Missing argument \u201cquery\u201d.")},
        {"arguments that are no object",
         call(7, "list_meetings", "[]"),
         {},
         200,
         refused(7, "Invalid argument \u201carguments\u201d: expected an object, got an array.")},
        {"a limit below nothing",
         call(8, "list_meetings", R"({"limit":-1})"),
         {},
         200,
         refused(8, "Invalid argument \u201climit\u201d: expected 1 or more, got -1.")},
        {"a limit of nothing",
         call(10, "list_meetings", R"({"limit":0})"),
         {},
         200,
         refused(10, "Invalid argument \u201climit\u201d: expected 1 or more, got 0.")},
        {"a kind in another case than the schema's",
         call(11, "propose_action", R"({"commitment_id":"m1","kind":"Email","title":"Budget"})"),
         {},
         200,
         refused(11, "Invalid argument \u201ckind\u201d: expected one of \u201cemail\u201d, "
                     "\u201creminder\u201d, \u201cnote\u201d, got \u201cEmail\u201d.")},
        {"a call that names no tool",
         R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"arguments":{}}})",
         {},
         200,
         unnamed(12, "nothing")},
        {"a call whose tool's name is no text",
         R"({"jsonrpc":"2.0","id":13,"method":"tools/call","params":{"name":7}})",
         {},
         200,
         unnamed(13, "a number")},
        {"a batch past the limit", pings(101), {}, 400, eachRefused(101)},
        {"a query of many words",
         call(14, "search_meetings", R"({"query":")" + longQuery + R"("})"),
         {},
         200,
         R"({"id":14,"jsonrpc":"2.0","result":{"content":[{"text":"No meetings match “)" +
             longQuery.left(100) + R"(…”.","type":"text"}],"isError":false}})"},
        {"the commitments' heading",
         call(9, "list_commitments", "{}"),
         {},
         200,
         "(open Open commitments in Talvoren to merge duplicates and spot finished items)",
         false},
    };

    // Each message, then a ping: the lines before the ping's answer are the message's.
    start({"--mcp"});
    // One process serves the whole table, so a row also shows that the messages before it did not
    // stop the server.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The id "next" is used by no row, so this ping's answer cannot be mistaken for a row's.
        process.write(c.message + "\n" + R"({"jsonrpc":"2.0","id":"next","method":"ping"})" + "\n");
        QList<QByteArray> lines;
        for (;;) {
            // Lines already buffered have to be used up before waiting: waitForReadyRead reports
            // new data only, and would time out if both answers had arrived together.
            while (!process.canReadLine())
                ASSERT_TRUE(process.waitForReadyRead(10000)) << "standard input/output: no answer";
            const QByteArray line = process.readLine().trimmed();
            if (line == R"({"id":"next","jsonrpc":"2.0","result":{}})") break;
            lines << line;
        }
        // Asserted before lines[0] is read. It also shows that a batch is answered on one line and
        // not with a line for each message.
        ASSERT_EQ(lines.size(), 1) << "standard input/output";
        if (c.whole) {
            EXPECT_EQ(lines[0], c.answer) << "standard input/output";
        } else {
            EXPECT_TRUE(lines[0].contains(c.answer)) << "standard input/output: " << lines[0].toStdString();
        }
    }
    process.kill();
    process.waitForFinished(5000);

    // The token set here is the one the requests below send as their bearer token.
    const int port = startHTTP({}, {{"TALVOREN_MCP_TOKEN", "tok"}});
    ASSERT_GT(port, 0);
    // Opens a new connection for each request. If readAll yields nothing, the empty bytes stand in
    // for the answer, and the failure appears as a wrong status.
    const auto exchange = [port](const QByteArray& request) {
        RawConnection client(port);
        client.send(request);
        return RawAnswer::from(client.readAll().value_or(QByteArray()));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RawAnswer answer = exchange(post(c.message, c.headers + "Authorization: Bearer tok\r\n"));
        EXPECT_EQ(answer.status, c.status) << "HTTP";
        if (c.whole) {
            EXPECT_EQ(answer.body, c.answer) << "HTTP";
        } else {
            EXPECT_TRUE(answer.body.contains(c.answer)) << "HTTP: " << answer.body.toStdString();
        }
    }

    // What only HTTP carries.
    const QByteArray ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    // Stops before the blank line that ends an HTTP head, so each row can add its own length or
    // transfer header.
    const QByteArray head =
        "POST /mcp HTTP/1.1\r\nContent-Type: application/json\r\nAuthorization: Bearer tok\r\n";
    // Requests that never come whole, sent first: their deadline runs beside the rows below.
    const struct {
        // The first promises 39 bytes and sends 20. The second sends one full chunk, hexadecimal
        // 28 for the ping's 40 bytes, but not the zero chunk that ends a body; complete JSON is
        // not enough for the request to be served.
        const char* name;
        QByteArray request;
    } unfinished[] = {
        {"a body shorter than its length", head + "Content-Length: 39\r\n\r\n" + ping.left(20)},
        {"chunks without the last", head + "Transfer-Encoding: chunked\r\n\r\n28\r\n" + ping + "\r\n"},
    };
    // Holds the connections open while the next table runs. Their order matches unfinished, which
    // the last loop uses to name them.
    std::vector<std::unique_ptr<RawConnection>> waiting;
    for (const auto& u : unfinished) {
        waiting.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(waiting.back()->send(u.request)) << u.name;
    }
    // Framing errors are answered in plain text. The unknown revision gets a JSON-RPC error that
    // carries the request's id, 2, so the body has been read by then. The row framed by line feeds
    // differs from valid chunks only in its missing carriage returns.
    const struct {
        const char* name;
        QByteArray request;
        int status;
        QByteArray body;
    } requests[] = {
        {"a later request naming a revision not followed",
         post(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
              "MCP-Protocol-Version: 2099-01-01\r\nAuthorization: Bearer tok\r\n"),
         400,
         R"({"error":{"code":-32600,"message":"Unsupported MCP-Protocol-Version. This server speaks 2024-11-05, )"
         R"(2025-03-26, 2025-06-18."},"id":2,"jsonrpc":"2.0"})"},
        // Refused at once, its body never sent.
        {"a length past the ceiling", head + "Content-Length: 2000000\r\n\r\n{", 413,
         "Request body too large: at most 1,000,000 bytes with the head."},
        {"chunks framed by line feeds alone",
         head + "Transfer-Encoding: chunked\r\n\r\n28\n" + ping + "\n0\n\n", 400, "Bad request"},
        {"the token after several spaces", post(ping, "Authorization: Bearer   tok\r\n"), 200,
         R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        // HTTP's length is digits alone.
        {"a length with a sign", head + "Content-Length: +39\r\n\r\n" + ping, 400, "Bad request"},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.name);
        const RawAnswer answer = exchange(r.request);
        EXPECT_EQ(answer.status, r.status);
        EXPECT_EQ(answer.body, r.body);
    }
    // At the request deadline (10 s) each hears why it was not served.
    for (size_t i = 0; i < waiting.size(); ++i) {
        SCOPED_TRACE(unfinished[i].name);
        // Waits up to 30 s, scaled by the test support, well past the 10 s deadline, so a slow
        // machine does not fail the test. No value means that the server never closed the
        // connection.
        const auto bytes = waiting[i]->readAll(std::chrono::milliseconds(testing::scaled(30'000)));
        ASSERT_TRUE(bytes.has_value()) << "still open";
        const RawAnswer answer = RawAnswer::from(*bytes);
        EXPECT_EQ(answer.status, 408);
        EXPECT_EQ(answer.body, "The request did not arrive whole in time. Send it again.");
    }
}

} // namespace
} // namespace talvoren

/*
 * Exercises the MCP-over-HTTP server from its pure functions up to live sockets. Raw bytes go
 * through parse(), built requests through respond(), and responses through serialize(), with no
 * socket involved; after that a Server listens on loopback, runs serve() on a second thread, and
 * is talked to by raw connections and by libcurl. The live tests share one order: listen() on port
 * 0, start the thread, exchange bytes, then stop() before join(). Most cases sit in tables whose
 * name field is traced, so a failure says which row broke. The last tests leave framing aside and
 * check that tool lists kept as text still follow the sharing setting and match what the JSON
 * writer would produce.
 */
#include "knowledge/MCPHTTP.h"

#include "knowledge/CurlPost.h"
#include "knowledge/MCPServer.h"
#include "knowledge/RawHttp.h"
#include "platform/Preferences.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <pwd.h>
#include <sys/wait.h>

namespace talvoren {
namespace {

using MCPHTTP::Parsed;
using testing::pings;
using testing::post;
using testing::RawAnswer;
using testing::RawConnection;

// Sets two sources and leaves the others default-constructed, among them the sharing switch, which
// a later test sets itself. The empty meeting list keeps answers free of data, so tests can
// compare whole bodies byte by byte.
MCPServer::Sources emptySources() {
    MCPServer::Sources sources;
    sources.meetings = [] { return QList<Meeting>{}; };
    sources.version = QStringLiteral("9");
    return sources;
}

// Ends the head with a blank line and appends the body as given. It adds no Content-Length, so the
// head has to carry its own framing; that is what lets a case state a length that disagrees with
// the body.
QByteArray framed(const QByteArray& head, const QByteArray& body = {}) {
    return head + "\r\n\r\n" + body;
}

// A ping request of exactly `total` bytes, headers included, padded inside its JSON body.
QByteArray requestOfSize(qsizetype total) {
    // The padding goes into an extra "pad" member, so the request stays valid JSON at any size and
    // still gets an ordinary ping answer. The total must at least cover the head, this prefix and
    // the two closing bytes, or the fill would come out negative.
    const QByteArray prefix = R"({"jsonrpc":"2.0","id":1,"method":"ping","pad":")";
    QByteArray head =
        "POST /mcp HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 0000000\r\n\r\n";
    // The placeholder length has seven digits and is replaced by seven digits, so the head
    // measures the same before and after. Example: the head is 79 bytes, so a total of 1079 gives
    // a body of 1000, written as 0001000, with 951 bytes of fill after the 47-byte prefix and
    // before the two closing bytes.
    const qsizetype bodySize = total - head.size();
    head.replace("0000000", QByteArray::number(bodySize).rightJustified(7, '0'));
    return head + prefix + QByteArray(bodySize - prefix.size() - 2, 'x') + "\"}";
}

// Has no blank line at its end, because framed() adds it. Size sums over this head therefore add 4
// for those bytes: 46 + 4 = 50.
const QByteArray chunkedHead = "POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked";

// A chunked request whose head and decoded body make `total` bytes, in chunks of 1000.
QByteArray chunkedOfSize(qsizetype total) {
    // The total counts the head, its blank line and the decoded data, but not the size lines or
    // line ends between chunks, so the bytes sent are more than the total. Example: 2550 leaves
    // 2500 bytes of data, sent as chunks of 1000, 1000 and 500.
    qsizetype left = total - chunkedHead.size() - 4;
    QByteArray body;
    while (left > 0) {
        const qsizetype size = std::min<qsizetype>(left, 1000);
        // Chunk sizes are hexadecimal, so 1000 is written as 3e8 and 500 as 1f4. Decimal digits
        // here would announce other sizes than the data has.
        body += QByteArray::number(size, 16) + "\r\n" + QByteArray(size, 'x') + "\r\n";
        left -= size;
    }
    // The zero-size chunk and the empty line after it end the body. Without them the parser would
    // report an incomplete request instead of judging the total.
    return framed(chunkedHead, body + "0\r\n\r\n");
}

// Sorts each input into one of four outcomes. Incomplete means that more bytes could still make it
// a request; bad means that no further bytes can help; tooLarge is decided from an announced size
// as well as from bytes received. That is why a length of 2^63-1 is too large, while 2^63, one
// past the signed 64-bit range, is bad.
TEST(MCPHTTPParse, FramingCases) {
    const QByteArray ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const struct {
        const char* name;
        QByteArray bytes;
        Parsed::Kind kind;
        QByteArray body;
    } cases[] = {
        {"no blank line yet", "POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n", Parsed::Kind::incomplete, {}},
        {"body still coming",
         framed("POST /mcp HTTP/1.1\r\nContent-Length: 5", "ab"),
         Parsed::Kind::incomplete,
         {}},
        {"bytes after the body are cut", framed("POST /mcp HTTP/1.1\r\nContent-Length: 2", "abcdef"),
         Parsed::Kind::request, "ab"},
        {"no length, no body", framed("POST /mcp HTTP/1.1"), Parsed::Kind::request, {}},
        // Digits only: a sign is framing another reader could take otherwise.
        {"+5", framed("POST /mcp HTTP/1.1\r\nContent-Length: +5", "12345"), Parsed::Kind::bad, {}},
        {"-0", framed("POST /mcp HTTP/1.1\r\ncontent-length:-0"), Parsed::Kind::bad, {}},
        {"leading zeros", framed("POST /mcp HTTP/1.1\r\nContent-Length: 005", "12345"), Parsed::Kind::request,
         "12345"},
        {"two lengths in one",
         framed("POST /mcp HTTP/1.1\r\nContent-Length: 5, 5", "12345"),
         Parsed::Kind::bad,
         {}},
        {"-1", framed("POST /mcp HTTP/1.1\r\nContent-Length: -1"), Parsed::Kind::bad, {}},
        {"abc", framed("POST /mcp HTTP/1.1\r\nContent-Length: abc"), Parsed::Kind::bad, {}},
        {"empty length", framed("POST /mcp HTTP/1.1\r\nContent-Length:"), Parsed::Kind::bad, {}},
        {"2^63", framed("POST /mcp HTTP/1.1\r\nContent-Length: 9223372036854775808"), Parsed::Kind::bad, {}},
        {"2^63-1 cannot fit",
         framed("POST /mcp HTTP/1.1\r\nContent-Length: 9223372036854775807"),
         Parsed::Kind::tooLarge,
         {}},
        // Chunked bodies, decoded; only framing that breaks the rules is refused.
        {"chunked", framed(chunkedHead, "4\r\nabcd\r\n3;ext=1\r\nefg\r\n0\r\n\r\n"), Parsed::Kind::request,
         "abcdefg"},
        {"chunked, any case, trailers",
         framed("POST /mcp HTTP/1.1\r\ntransfer-encoding:  Chunked ",
                "A\r\n0123456789\r\n0\r\nX-T: 1\r\nX-U: 2\r\n\r\n"),
         Parsed::Kind::request, "0123456789"},
        {"chunked, size in capitals with leading zeros",
         framed(chunkedHead, "000A\r\n0123456789\r\n0\r\n\r\n"), Parsed::Kind::request, "0123456789"},
        {"chunked, no chunk before the last", framed(chunkedHead, "0\r\n\r\n"), Parsed::Kind::request, {}},
        {"chunked, in the middle of a chunk",
         framed(chunkedHead, "a\r\n01234"),
         Parsed::Kind::incomplete,
         {}},
        {"chunked, before the trailers end",
         framed(chunkedHead, "1\r\nx\r\n0\r\nX-T: 1\r\n"),
         Parsed::Kind::incomplete,
         {}},
        {"chunked, size not hexadecimal", framed(chunkedHead, "g\r\nx\r\n0\r\n\r\n"), Parsed::Kind::bad, {}},
        {"chunked, no size", framed(chunkedHead, "\r\nx\r\n0\r\n\r\n"), Parsed::Kind::bad, {}},
        {"chunked, data longer than its size",
         framed(chunkedHead, "1\r\nxy\r\n0\r\n\r\n"),
         Parsed::Kind::bad,
         {}},
        // Framing that can never become readable is refused as it comes, not waited on.
        {"chunked, lines ended by line feeds alone",
         framed(chunkedHead, "5\nhello\n0\n\n"),
         Parsed::Kind::bad,
         {}},
        {"chunked, a byte where the data should end",
         framed(chunkedHead, "5\r\nhelloX"),
         Parsed::Kind::bad,
         {}},
        {"chunked, a size line going wrong", framed(chunkedHead, "5 x"), Parsed::Kind::bad, {}},
        {"chunked, a carriage return alone", framed(chunkedHead, "5\rhello"), Parsed::Kind::bad, {}},
        {"chunked, trailers ended by a line feed",
         framed(chunkedHead, "0\r\nX-T: 1\n\n"),
         Parsed::Kind::bad,
         {}},
        {"chunked, a size line still coming", framed(chunkedHead, "5;name=va"), Parsed::Kind::incomplete, {}},
        {"chunked beside a length",
         framed("POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5", "0\r\n\r\n"),
         Parsed::Kind::bad,
         {}},
        {"another transfer coding",
         framed("POST /mcp HTTP/1.1\r\ntransfer-encoding: gzip, chunked", "0\r\n\r\n"),
         Parsed::Kind::bad,
         {}},
        {"chunked, decoded to the ceiling", chunkedOfSize(MCPHTTP::maxRequestBytes), Parsed::Kind::request,
         QByteArray(MCPHTTP::maxRequestBytes - chunkedHead.size() - 4, 'x')},
        {"chunked, decoded one byte past",
         chunkedOfSize(MCPHTTP::maxRequestBytes + 1),
         Parsed::Kind::tooLarge,
         {}},
        {"chunked, a size past any ceiling",
         framed(chunkedHead, "FFFFFFFFFFFFFFFFFFFF\r\n"),
         Parsed::Kind::tooLarge,
         {}},
        {"header without colon", framed("POST /mcp HTTP/1.1\r\nHost"), Parsed::Kind::bad, {}},
        {"two pieces", framed("POST /mcp"), Parsed::Kind::bad, {}},
        {"four pieces", framed("POST /mcp HTTP/1.1 x"), Parsed::Kind::bad, {}},
        {"HTTP/2", framed("POST /mcp HTTP/2"), Parsed::Kind::bad, {}},
        {"not UTF-8", framed("POST /mcp HTTP/1.1\r\nX: \xff"), Parsed::Kind::bad, {}},
        {"extra spaces", framed("POST   /mcp  HTTP/1.0"), Parsed::Kind::request, {}},
        {"exactly the limit", requestOfSize(MCPHTTP::maxRequestBytes), Parsed::Kind::request,
         requestOfSize(MCPHTTP::maxRequestBytes)
             .mid(requestOfSize(MCPHTTP::maxRequestBytes).indexOf("\r\n\r\n") + 4)},
        {"one past the limit", requestOfSize(MCPHTTP::maxRequestBytes + 1), Parsed::Kind::tooLarge, {}},
        {"JSON body",
         framed("POST /mcp HTTP/1.1\r\nContent-Length: " + QByteArray::number(ping.size()), ping),
         Parsed::Kind::request, ping},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed parsed = MCPHTTP::parse(c.bytes);
        EXPECT_EQ(parsed.kind, c.kind);
        // The body is compared for complete requests alone; in the other rows the expected body is
        // just an empty filler.
        if (c.kind == Parsed::Kind::request) {
            EXPECT_EQ(parsed.request.body, c.body);
        }
    }
    // Checks the builder itself: if it missed the limit by a byte, the rows for the exact limit
    // and one past it would no longer test the boundary.
    EXPECT_EQ(requestOfSize(MCPHTTP::maxRequestBytes).size(), MCPHTTP::maxRequestBytes);
    // A promise of more than fits is refused before the body comes.
    EXPECT_EQ(MCPHTTP::parse(framed("POST /mcp HTTP/1.1\r\nContent-Length: 1000000")).kind,
              Parsed::Kind::tooLarge);
}

// Shows what parse() normalises. The method goes to upper case, the query is cut from the path,
// header names go to lower case and spaces and tabs around values are dropped. Of a repeated
// header the last value stands: "X-A: one" followed by "x-a: two" leaves "two".
TEST(MCPHTTPParse, RequestLineAndHeaders) {
    const Parsed parsed = MCPHTTP::parse(framed(
        "post /mcp?session=1 HTTP/1.1\r\nCONTENT-LENGTH: 0\r\nX-A:  one \r\nx-a:\ttwo\t\r\nOrigin: null"));
    ASSERT_EQ(parsed.kind, Parsed::Kind::request);
    EXPECT_EQ(parsed.request.method, "POST");
    EXPECT_EQ(parsed.request.path, "/mcp");
    EXPECT_EQ(parsed.request.headers.at("x-a"), "two");
    EXPECT_EQ(parsed.request.headers.at("origin"), "null");
    // With nothing before the question mark, the text after it becomes the path, not an empty
    // string.
    EXPECT_EQ(MCPHTTP::parse(framed("GET ?only HTTP/1.1")).request.path, "only");

    // Read as text: a leading byte-order mark is not part of the method; names lower-case
    // beyond ASCII; values keep their characters.
    const Parsed text =
        MCPHTTP::parse(framed("\xEF\xBB\xBFpost /mcp HTTP/1.1\r\n\xC3\x84-N\xC3\x89: \xC3\xA9t\xC3\xA9 "));
    ASSERT_EQ(text.kind, Parsed::Kind::request);
    EXPECT_EQ(text.request.method, "POST");
    EXPECT_EQ(text.request.headers.at(QStringLiteral("\u00e4-n\u00e9")), QStringLiteral("\u00e9t\u00e9"));
}

// The rows fix the order of the checks by breaking two rules at once and seeing which one answers.
// Path comes before origin, origin before token, and token before method, content type and
// revision; method comes before content type. Moving a check in respond() can change which refusal
// a client sees even though the request is refused either way.
TEST(MCPHTTPRespond, RefusalsInOrder) {
    MCPServer server(emptySources());
    const QString token = QStringLiteral("s3cret");
    // JSON unless the case says otherwise.
    const auto request = [](const char* method, const char* path, std::map<QString, QString> headers) {
        // emplace() leaves an existing entry alone, so a row that names its own content type keeps
        // it and the others get JSON.
        headers.emplace("content-type", "application/json");
        return MCPHTTP::Request{method, path, std::move(headers),
                                R"({"jsonrpc":"2.0","id":1,"method":"ping"})"};
    };
    const auto typed = [&](const char* type) {
        MCPHTTP::Request withType = request("POST", "/mcp", {});
        // A null pointer removes the header, while an empty string keeps it with an empty value.
        // Both are refused with 415, but they reach the check in different ways.
        if (type)
            withType.headers["content-type"] = type;
        else
            withType.headers.erase("content-type");
        return withType;
    };
    const QByteArray unsupported = "Send the body as Content-Type: application/json.";
    const QByteArray pong = R"({"id":1,"jsonrpc":"2.0","result":{}})";
    // One text serves a missing token, a wrong one and another scheme, so the answer does not tell
    // which of them it was.
    const QByteArray noToken = "Missing or wrong bearer token. This server takes the token set in "
                               "TALVOREN_MCP_TOKEN where it was started: send it as Authorization: Bearer "
                               "<token>.";
    // Named on a request after "initialize", and answered as JSON-RPC.
    const QByteArray unsupportedVersion =
        R"({"error":{"code":-32600,"message":"Unsupported MCP-Protocol-Version. This server speaks 2024-11-05, )"
        R"(2025-03-26, 2025-06-18."},"id":1,"jsonrpc":"2.0"})";
    const std::map<QString, QString> good{{"authorization", "Bearer s3cret"}};
    const struct {
        const char* name;
        MCPHTTP::Request request;
        QString token;
        int status;
        QByteArray body;
    } cases[] = {
        {"wrong path first", request("GET", "/mcp/", {{"origin", "https://evil.example"}}), token, 404,
         "Not found. The MCP endpoint is /mcp."},
        {"root", request("POST", "/", {}), token, 404, "Not found. The MCP endpoint is /mcp."},
        {"foreign origin before token",
         request("POST", "/mcp", {{"origin", "https://evil.example"}, {"authorization", "Bearer s3cret"}}),
         token, 403, "Origin not allowed."},
        {"origin null", request("POST", "/mcp", {{"origin", "null"}}), {}, 403, "Origin not allowed."},
        // The scheme in any case; the token exactly.
        {"lower-case bearer", request("POST", "/mcp", {{"authorization", "bearer s3cret"}}), token, 200,
         pong},
        {"capitals bearer", request("POST", "/mcp", {{"authorization", "BEARER s3cret"}}), token, 200, pong},
        {"token in capitals", request("POST", "/mcp", {{"authorization", "Bearer S3CRET"}}), token, 401,
         noToken},
        {"no authorization", request("POST", "/mcp", {}), token, 401, noToken},
        {"wrong token", request("POST", "/mcp", {{"authorization", "Bearer s3cres"}}), token, 401, noToken},
        {"another scheme", request("POST", "/mcp", {{"authorization", "Basic s3cret"}}), token, 401, noToken},
        {"token before method", request("GET", "/mcp", {}), token, 401, noToken},
        // The revision a client speaks: one this server follows, or none named.
        {"a revision followed",
         request("POST", "/mcp", {{"mcp-protocol-version", "2025-06-18"}}),
         {},
         200,
         pong},
        {"the oldest followed",
         request("POST", "/mcp", {{"mcp-protocol-version", "2024-11-05"}}),
         {},
         200,
         pong},
        {"an unknown revision",
         request("POST", "/mcp", {{"mcp-protocol-version", "2099-01-01"}}),
         {},
         400,
         unsupportedVersion},
        {"an empty revision",
         request("POST", "/mcp", {{"mcp-protocol-version", ""}}),
         {},
         400,
         unsupportedVersion},
        {"token before revision", request("POST", "/mcp", {{"mcp-protocol-version", "x"}}), token, 401,
         noToken},
        {"GET",
         request("GET", "/mcp", {{"origin", "http://localhost:3000"}, {"authorization", "Bearer s3cret"}}),
         token, 405, "Use POST. This server sends no event stream."},
        {"method before type",
         request("GET", "/mcp", {{"content-type", "text/plain"}}),
         {},
         405,
         "Use POST. This server sends no event stream."},
        {"token before type", request("POST", "/mcp", {{"content-type", "text/plain"}}), token, 401, noToken},
        {"text/plain, which a page sends unasked", typed("text/plain;charset=UTF-8"), {}, 415, unsupported},
        {"a form", typed("application/x-www-form-urlencoded"), {}, 415, unsupported},
        {"no type", typed(nullptr), {}, 415, unsupported},
        {"empty type", typed(""), {}, 415, unsupported},
        {"a longer name", typed("application/jsonl"), {}, 415, unsupported},
        {"with a charset",
         typed("application/json; charset=utf-8"),
         {},
         200,
         R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {"any case", typed("Application/JSON"), {}, 200, R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {"local origin passes",
         request("POST", "/mcp", {{"origin", "http://[::1]:8080"}}),
         {},
         200,
         R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {"no token needed", request("POST", "/mcp", {}), {}, 200, R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {"right token", request("POST", "/mcp", good), token, 200, R"({"id":1,"jsonrpc":"2.0","result":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row carries its own token, and an empty one switches the token check off. That is
        // how the rows about revisions and content types reach those checks without an
        // Authorization header.
        const MCPHTTP::Response response = MCPHTTP::respond(c.request, c.token, server);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
    // From here on the exact bytes are compared, not just status and body. Headers come out in
    // alphabetical order, with Connection and Content-Length added by serialize() among those the
    // response brought, so a header added to a refusal changes these strings.
    const auto refused = MCPHTTP::serialize(MCPHTTP::respond(request("POST", "/mcp", {}), token, server));
    EXPECT_EQ(refused,
              "HTTP/1.1 401 Unauthorized\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(noToken.size()) +
                  "\r\nContent-Type: text/plain; charset=utf-8\r\n"
                  "WWW-Authenticate: Bearer realm=\"Talvoren: the token set in TALVOREN_MCP_TOKEN\"\r\n\r\n" +
                  noToken);
    // The 405 names the permitted method in an Allow header, as HTTP requires. The length is that
    // of the sentence in the body, 44 bytes.
    EXPECT_EQ(MCPHTTP::serialize(MCPHTTP::respond(request("GET", "/mcp", {}), {}, server)),
              "HTTP/1.1 405 Method Not Allowed\r\nAllow: POST\r\nConnection: close\r\nContent-Length: 44\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n\r\nUse POST. This server sends no event stream.");
    EXPECT_EQ(MCPHTTP::serialize(MCPHTTP::respond(typed("text/plain"), {}, server)),
              "HTTP/1.1 415 Unsupported Media Type\r\nConnection: close\r\nContent-Length: 48\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
                  unsupported);
}

// Covers how a body turns into a status. A body that cannot be read as a message gets 400 with a
// JSON-RPC error, one that calls for no reply gets 202 with nothing in it, and a batch with at
// least one good request gets 200 even if an element beside it is invalid. So [1, 2] is a 400,
// while a ping followed by 3 is a 200 with two answers.
TEST(MCPHTTPRespond, BodiesBatchesAndNotifications) {
    MCPServer server(emptySources());
    // The expected answers carry the ids 0 to 99 in order, matching the ids that pings() gives its
    // messages. The comma is put before every element but the first, which keeps the text valid
    // JSON.
    QByteArray hundredAnswers = "[";
    for (int i = 0; i < 100; ++i)
        hundredAnswers += (i ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(i) +
                          R"(,"jsonrpc":"2.0","result":{}})";
    hundredAnswers += "]";
    // Past the limit none runs, and every request hears so by its own id.
    const QByteArray tooMany =
        R"({"code":-32600,"message":"Invalid Request: a batch holds at most 100 messages"})";
    QByteArray hundredAndOneRefused = "[";
    for (int i = 0; i < 101; ++i)
        hundredAndOneRefused += (i ? "," : "") + QByteArray(R"({"error":)") + tooMany + R"(,"id":)" +
                                QByteArray::number(i) + R"(,"jsonrpc":"2.0"})";
    hundredAndOneRefused += "]";
    // One hundred notifications with a comma after each, then one more without, make 101: one past
    // the limit, with no id anywhere for an error to refer to.
    const QByteArray notifications = "[" + QByteArray(R"({"jsonrpc":"2.0","method":"ping"},)").repeated(100) +
                                     R"({"jsonrpc":"2.0","method":"ping"}])";
    const struct {
        QByteArray body;
        int status;
        QByteArray answer;
    } cases[] = {
        {"{", 400, R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {"", 400, R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {"7", 400, R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        // A batch's elements are answered each: those that are no message with an error of their own.
        {"[1, 2]", 400,
         R"([{"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"},)"
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"}])"},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"},3])", 200,
         R"([{"id":1,"jsonrpc":"2.0","result":{}},)"
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"}])"},
        {"[]", 400, R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 202, ""},
        {R"({"jsonrpc":"2.0","id":9,"result":{}})", 202, ""},
        // No message the server can take: an error status, and the error with the id it can read.
        {R"({"jsonrpc":"2.0","id":7,"method":5})", 400,
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":7,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":{}})", 400,
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"x\":\"\xff\"}", 400,
         R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"},)"
         R"({"jsonrpc":"2.0","id":"b","method":"nope"}])",
         200,
         R"([{"id":1,"jsonrpc":"2.0","result":{}},{"error":{"code":-32601,"message":"Unknown method nope"},"id":"b","jsonrpc":"2.0"}])"},
        {R"([{"jsonrpc":"2.0","method":"a"},{"jsonrpc":"2.0","method":"b"}])", 202, ""},
        {pings(100), 200, hundredAnswers},
        {pings(101), 400, hundredAndOneRefused},
        {"[7," + pings(101).mid(1), 400,
         R"([{"error":)" + tooMany + R"(,"id":null,"jsonrpc":"2.0"},)" + hundredAndOneRefused.mid(1)},
        // With no request to answer by its id, the batch hears so as a whole.
        {notifications, 400, R"({"error":)" + tooMany + R"(,"id":null,"jsonrpc":"2.0"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.left(80).constData());
        const auto response =
            MCPHTTP::respond({"POST", "/mcp", {{"content-type", "application/json"}}, c.body}, {}, server);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.answer);
        // An accepted notification has no body, so it must not claim a content type either. The
        // other rows, the 400s included, answer in JSON.
        if (c.status == 202) {
            EXPECT_TRUE(response.headers.empty());
        } else {
            EXPECT_EQ(response.headers.at("Content-Type"), "application/json");
        }
    }
    // serialize() writes a Content-Length of 0 even without a body, so the client knows that
    // nothing follows.
    EXPECT_EQ(MCPHTTP::serialize({202, {}, {}}),
              "HTTP/1.1 202 Accepted\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    // A Content-Length brought by the caller, in whatever case, gives way to the real size: 9 was
    // passed and 2 is written for "ab". A status without a known reason phrase is written as
    // "Error".
    EXPECT_EQ(MCPHTTP::serialize({418, {{"content-length", "9"}, {"X", "y"}}, "ab"}),
              "HTTP/1.1 418 Error\r\nConnection: close\r\nContent-Length: 2\r\nX: y\r\n\r\nab");
}

TEST(MCPHTTPChecks, OriginsSecretsAndLoopbackNames) {
    const struct {
        const char* origin;
        bool local;
    } origins[] = {{"http://localhost:3000", true},
                   {"https://LOCALHOST", true},
                   {"http://127.0.0.1", true},
                   {"http://[::1]:9", true},
                   {"null", false},
                   {"", false},
                   {"http://127.0.0.2", false},
                   {"http://localhost.evil.example", false},
                   {"file:///etc", false},
                   {"vscode-webview://localhost", true}};
    for (const auto& o : origins)
        EXPECT_EQ(MCPHTTP::isLocal(QString::fromLatin1(o.origin)), o.local) << o.origin;
    EXPECT_TRUE(MCPHTTP::sameSecret("abc", "abc"));
    EXPECT_FALSE(MCPHTTP::sameSecret("abc", "abd"));
    // A secret that is a prefix of the other must not match, so the lengths have to count as well
    // as the shared characters.
    EXPECT_FALSE(MCPHTTP::sameSecret("abc", "abcd"));
    EXPECT_TRUE(MCPHTTP::sameSecret("", ""));
    EXPECT_TRUE(MCPHTTP::isLoopbackName("::1"));
    EXPECT_FALSE(MCPHTTP::isLoopbackName("0.0.0.0"));
}

// Finds which user owns the other end of a connection, reading text laid out like Linux's
// /proc/net/tcp. Taking the table as an argument lets the test use made-up rows and user ids
// instead of real connections.
TEST(MCPHTTPPeer, FindsTheOwnerInTheKernelsTables) {
    sockaddr_storage peer{}, local{};
    auto* p = reinterpret_cast<sockaddr_in*>(&peer);
    auto* l = reinterpret_cast<sockaddr_in*>(&local);
    p->sin_family = l->sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &p->sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &l->sin_addr);
    // Ports are held in network byte order in these structures, while the table prints them as
    // plain hexadecimal: 51000 appears as C738 and 8765 as 223D.
    p->sin_port = htons(51000);
    l->sin_port = htons(8765);
    const QByteArray table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:223D 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
        "   1: 0100007F:223D 0100007F:C738 01 00000000:00000000 00:00000000 00000000     0        0 2 1\n"
        "   2: 0100007F:C738 0100007F:223D 01 00000000:00000000 00:00000000 00000000  1000        0 3 1\n";
    // The row must be matched with the peer on the local side. Matching the two ends the other way
    // round would find the server's own row and return user 0 instead of 1000.
    EXPECT_EQ(MCPHTTP::ownerInTable(table, peer, local), uid_t(1000));
    p->sin_port = htons(51001);
    // No row has port 51001, and the result says so with an empty optional. A default of 0 would
    // be read as root.
    EXPECT_EQ(MCPHTTP::ownerInTable(table, peer, local), std::nullopt);

    sockaddr_storage peer6{}, local6{};
    auto* p6 = reinterpret_cast<sockaddr_in6*>(&peer6);
    auto* l6 = reinterpret_cast<sockaddr_in6*>(&local6);
    p6->sin6_family = l6->sin6_family = AF_INET6;
    p6->sin6_addr = l6->sin6_addr = in6addr_loopback;
    p6->sin6_port = htons(40000);
    l6->sin6_port = htons(8765);
    // An IPv6 address is printed as four 32-bit words, each with its bytes reversed, so ::1 ends
    // in 01000000 and not in 00000001. Port 40000 is 9C40.
    const QByteArray table6 = "  sl  local_address                         remote_address                    "
                              "    st tx_queue rx_queue tr "
                              "tm->when retrnsmt   uid  timeout inode\n"
                              "   0: 00000000000000000000000001000000:9C40 "
                              "00000000000000000000000001000000:223D 01 00000000:00000000 "
                              "00:00000000 00000000   107        0 9 1\n";
    EXPECT_EQ(MCPHTTP::ownerInTable(table6, peer6, local6), uid_t(107));
}

// The server loop on 127.0.0.1 at a free port, served from a thread of its own.
class MCPHTTPServe : public ::testing::Test {
protected:
    // Declared before the server that refers to it: members are destroyed in reverse order, so it
    // outlives the server.
    MCPServer mcp{emptySources()};
    std::unique_ptr<MCPHTTP::Server> http;
    std::thread loop;

    // Port 0 lets the system choose a free port, so tests do not collide. listen() has to finish
    // before the thread starts and before a test asks for the port. If it fails, the ASSERT leaves
    // this function and no thread is started.
    void start(MCPHTTP::Options options = {}, const QString& token = {}) {
        http = std::make_unique<MCPHTTP::Server>(mcp, token, options);
        ASSERT_EQ(http->listen(QStringLiteral("127.0.0.1"), 0), std::nullopt);
        loop = std::thread([this] { http->serve(); });
    }
    void TearDown() override {
        // stop() makes serve() return, and without it the join would wait forever. Both checks
        // allow for a test that was skipped or failed before start() had run. The thread must be
        // joined here, since destroying a joinable std::thread ends the program.
        if (http) http->stop();
        if (loop.joinable()) loop.join();
    }
    RawAnswer exchange(const QList<QByteArray>& pieces, bool finish = false) {
        RawConnection client(http->port());
        EXPECT_TRUE(client.connected());
        // The result of each send is left unchecked, because a server that refuses early may close
        // before it has taken all the bytes. What counts is the answer read below.
        for (const QByteArray& piece : pieces)
            client.send(piece);
        // Closes the sending side only, so the server sees the end of the input while the client
        // can still read the answer.
        if (finish) client.finishSending();
        const auto all = client.readAll();
        EXPECT_TRUE(all.has_value());
        return RawAnswer::from(all.value_or(QByteArray()));
    }
};

TEST_F(MCPHTTPServe, AssemblesPiecesAndIgnoresWhatFollows) {
    start();
    const QByteArray ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const QByteArray whole = post(ping);
    // The cuts after 10 and 40 bytes both fall inside the head, so the server has to keep what it
    // has and parse again when more arrives.
    RawAnswer answer = exchange({whole.left(10), whole.mid(10, 30), whole.mid(40)});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"id":1,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(answer.headerLines, (QList<QByteArray>{"Connection: close", "Content-Length: 36",
                                                     "Content-Type: application/json"}));

    // A second request and 200000 more bytes follow the first. Exactly one answer may come back,
    // and the unread rest must not keep the client from receiving it.
    answer = exchange({whole + "GET / HTTP/1.1\r\n\r\n" + QByteArray(200000, 'z')});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"id":1,"jsonrpc":"2.0","result":{}})");

    // The peer stops before the body is whole.
    answer = exchange({post(ping).chopped(5)}, true);
    // Five bytes of the body are missing and the closed sending side shows that they will not
    // come. The request would otherwise count as incomplete and wait, so the server has to answer
    // at this point.
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, "Bad request");
    // This type has no charset, unlike the refusals that respond() writes.
    EXPECT_EQ(answer.headerLines.last(), "Content-Type: text/plain");
}

TEST_F(MCPHTTPServe, ServesAMillionBytesAndRefusesOneMore) {
    start();
    // The same boundary as in the parser's table, now through the socket, where the request
    // arrives in whatever pieces the kernel delivers.
    EXPECT_EQ(exchange({requestOfSize(MCPHTTP::maxRequestBytes)}).status, 200);
    EXPECT_EQ(exchange({requestOfSize(MCPHTTP::maxRequestBytes + 1)}).status, 413);
    // No Content-Length promise: the bytes alone pass the limit.
    EXPECT_EQ(exchange({"POST /mcp HTTP/1.1\r\nX: " + QByteArray(MCPHTTP::maxRequestBytes, 'a')}).status,
              400);
}

// Clients that trickle their request a byte at a time, more of them than the limit, neither
// outstay the request deadline nor keep a client with a whole request waiting.
TEST_F(MCPHTTPServe, SlowClientsMeetTheDeadlineAndLockNobodyOut) {
    using Clock = std::chrono::steady_clock;
    // Six slow clients for four places, so two of them have to make way. The deadline is short
    // enough to pass within the 10 seconds the test is ready to wait.
    MCPHTTP::Options options;
    options.requestDeadline = std::chrono::seconds(2);
    options.maxConnections = 4;
    start(options);
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 6; ++i) {
        slow.push_back(std::make_unique<RawConnection>(http->port()));
        ASSERT_TRUE(slow.back()->send("POST /mcp HTTP/1.1\r\nX-Slow: "));
    }
    const auto began = Clock::now();

    // Every place is taken by a slow client; a whole request is still answered, before the
    // newest slow ones have had to go.
    const RawAnswer answer = exchange({post(R"({"jsonrpc":"2.0","id":7,"method":"ping"})")});
    EXPECT_EQ(answer.body, R"({"id":7,"jsonrpc":"2.0","result":{}})");
    // Taken right after the whole request was answered: the newest slow client is still connected,
    // so serving the newcomer did not cost it its place.
    EXPECT_FALSE(slow.back()->closedByServer());

    // The slow ones go on sending, one byte every 0.2 s, and are closed by the deadline all the
    // same: what they send does not extend it.
    std::vector<std::optional<Clock::duration>> closedAfter(slow.size());
    while (Clock::now() - began < std::chrono::seconds(10)) {
        bool open = false;
        for (size_t i = 0; i < slow.size(); ++i) {
            if (closedAfter[i]) continue;
            // Either sign counts as the end, since a client that times out first receives a 408
            // while one that made way sees just the close.
            if (slow[i]->hasBytes(std::chrono::milliseconds(0)) || slow[i]->closedByServer()) {
                closedAfter[i] = Clock::now() - began;
                continue;
            }
            open = true;
            // Sends a further byte of a header that never ends. A deadline counted from the last
            // byte received would be pushed back by each of these, and the loop would run to its
            // 10-second limit.
            slow[i]->send("x");
        }
        if (!open) break;
        // The pace of the trickle: the first open one closing ends the wait early.
        for (size_t i = 0; i < slow.size(); ++i)
            if (!closedAfter[i]) {
                // Doubles as the pause between rounds. One wait of up to 200 ms is enough, so the
                // loop breaks after the first client still open; waiting on each in turn would
                // slow the trickle.
                slow[i]->closedByServer(std::chrono::milliseconds(200));
                break;
            }
    }
    for (size_t i = 0; i < slow.size(); ++i) {
        ASSERT_TRUE(closedAfter[i]) << "slow client " << i << " still open after 10 s";
        // The limit is 2 + 3 = 5 seconds, counted from when the last slow client had connected.
        // The 3 seconds are slack for a loaded machine.
        EXPECT_LT(*closedAfter[i], options.requestDeadline + std::chrono::seconds(3)) << "slow client " << i;
    }
    // Those that lasted to the deadline hear why they were not served; those that made way for
    // newcomers before it were only closed.
    int timedOut = 0;
    for (const auto& client : slow) {
        const RawAnswer ended = RawAnswer::from(client->readAll().value_or(QByteArray()));
        // Status 0 stands for a connection that was closed without an answer.
        EXPECT_TRUE(ended.status == 408 || ended.status == 0) << ended.status;
        timedOut += ended.status == 408;
    }
    // Of the six, two were closed to make room and four lasted to the deadline, one for each
    // place. The whole request served in between took no place away from them, or the count would
    // be lower.
    EXPECT_EQ(timedOut, options.maxConnections);
}

// With a token set, a request without it is refused as soon as its head has come: the client
// gets its answer without sending the body, and nothing of it is kept.
TEST_F(MCPHTTPServe, AMissingTokenIsRefusedAtTheEndOfTheHead) {
    start({}, QStringLiteral("tok"));
    RawConnection refused(http->port());
    // Announces 900000 bytes and sends 10, so an answer can come only if the token is checked
    // before the body is complete.
    ASSERT_TRUE(refused.send("POST /mcp HTTP/1.1\r\nContent-Length: 900000\r\n\r\n{\"jsonrpc\""));
    const RawAnswer answer = RawAnswer::from(refused.readAll().value_or(QByteArray()));
    EXPECT_EQ(answer.status, 401);
    EXPECT_TRUE(answer.headerLines.contains(
        R"(WWW-Authenticate: Bearer realm="Talvoren: the token set in TALVOREN_MCP_TOKEN")"));

    // The right token waits for the body.
    const QByteArray whole =
        post(R"({"jsonrpc":"2.0","id":3,"method":"ping"})", "Authorization: Bearer tok\r\n");
    RawConnection allowed(http->port());
    ASSERT_TRUE(allowed.send(whole.chopped(10)));
    // The head is acceptable and the last 10 bytes are missing, so silence is the right result
    // here. An answer would mean that the server had not waited for the body.
    EXPECT_FALSE(allowed.readAll(std::chrono::milliseconds(300)).has_value());
    ASSERT_TRUE(allowed.send(whole.right(10)));
    EXPECT_EQ(RawAnswer::from(allowed.readAll().value_or(QByteArray())).status, 200);
}

// Refused clients that keep their connections open after the answer fill every place there is,
// yet a newcomer is served long before their time to finish sending is up: the one nearest its
// end makes way.
TEST_F(MCPHTTPServe, RefusedClientsLingeringAfterTheirAnswerMakeWay) {
    MCPHTTP::Options options;
    options.maxConnections = 1; // four connections in all
    // The drain time is twice the 10 seconds the newcomer waits below. If a place came free only
    // when a drain ran out, the test would fail.
    options.drainTime = std::chrono::seconds(20);
    start(options, QStringLiteral("tok"));
    std::vector<std::unique_ptr<RawConnection>> refused;
    for (int i = 0; i < 8; ++i) {
        refused.push_back(std::make_unique<RawConnection>(http->port()));
        // One byte of the ten announced is sent, so the server still expects input after its 401.
        // The connections stay open because the vector keeps them, and eight of them are twice
        // what the server holds at once.
        ASSERT_TRUE(refused.back()->send("POST /mcp HTTP/1.1\r\nContent-Length: 10\r\n\r\n{"));
        EXPECT_EQ(RawAnswer::from(refused.back()->readAll().value_or(QByteArray())).status, 401) << i;
    }
    RawConnection allowed(http->port());
    ASSERT_TRUE(
        allowed.send(post(R"({"jsonrpc":"2.0","id":4,"method":"ping"})", "Authorization: Bearer tok\r\n")));
    const auto answer = allowed.readAll(std::chrono::seconds(10));
    ASSERT_TRUE(answer.has_value()) << "not served while the refused ones linger";
    EXPECT_EQ(RawAnswer::from(*answer).status, 200);
}

TEST_F(MCPHTTPServe, RefusesProgramsOfOtherUsersOnLoopbackWithoutAToken) {
    // Switching to another user takes root, so the test is skipped elsewhere. TearDown() still
    // runs then, with no server to stop.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    start();
    const QByteArray ping = post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    EXPECT_EQ(exchange({ping}).status, 200);

    // A child that becomes nobody and reports the answer through a pipe.
    int pipes[2];
    ASSERT_EQ(::pipe(pipes), 0);
    // Read before the fork, so the child needs nothing from the server object. The child has a
    // copy of the calling thread alone, not of the server's loop.
    const int port = http->port();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipes[0]);
        // The group has to change first, because a process that has given up root may no longer
        // change it. If either call fails, the child leaves without writing, and the parent's
        // check for 403 fails on the empty answer. _exit() keeps the child from running the
        // parent's cleanup and the rest of the tests.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        // Nothing is sent: the refusal comes at the connection.
        RawConnection client(port);
        const auto all = client.readAll();
        // If no answer ended in time, the word "none" is sent instead, which cannot pass for a
        // 403.
        const QByteArray bytes = all.value_or(QByteArray("none"));
        (void)!::write(pipes[1], bytes.constData(), size_t(bytes.size()));
        ::_exit(0);
    }
    ::close(pipes[1]);
    QByteArray received;
    char buffer[4096];
    ssize_t n = 0;
    // read() returns 0 once no write end of the pipe is open. The parent has closed its own above,
    // so the loop ends when the child exits; with that end left open it would never finish.
    while ((n = ::read(pipes[0], buffer, sizeof(buffer))) > 0)
        received.append(buffer, n);
    ::close(pipes[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const RawAnswer answer = RawAnswer::from(received);
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body, "Only this user's programs may connect.");
}

// A tool call is answered off the loop: while one runs, every other request is read and the
// quick ones answered, and tool calls wait their turn up to a bound in all.
TEST(MCPHTTPToolsOffTheLoop, OthersAreAnsweredWhileAToolRuns) {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    bool released = false;
    MCPServer::Sources sources = emptySources();
    // Stands in for a slow tool. It reports that it has started and then blocks until the test
    // releases it, so the test decides how long the call lasts and needs no sleeps. The count only
    // goes up: it tells how many calls were started, not how many run now.
    sources.meetings = [&] {
        std::unique_lock held(lock);
        ++running;
        changed.notify_all();
        changed.wait(held, [&] { return released; });
        return QList<Meeting>{};
    };
    MCPServer mcp(sources);
    MCPHTTP::Options options;
    // The running call counts towards this bound: one running and one waiting fill it, and the
    // third is refused.
    options.maxPendingTools = 2;
    MCPHTTP::Server http(mcp, {}, options);
    ASSERT_EQ(http.listen(QStringLiteral("127.0.0.1"), 0), std::nullopt);
    std::thread loop([&] { http.serve(); });
    const auto release = [&] {
        std::lock_guard held(lock);
        released = true;
        changed.notify_all();
    };
    const QByteArray call =
        post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_meetings"}})");

    RawConnection first(http.port());
    ASSERT_TRUE(first.send(call));
    {
        // Waits until the tool has really begun. Without this the ping could be answered before
        // the tool started and would prove nothing.
        std::unique_lock held(lock);
        ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(10), [&] { return running == 1; }));
    }
    RawConnection ping(http.port());
    ASSERT_TRUE(ping.send(post(R"({"jsonrpc":"2.0","id":2,"method":"ping"})")));
    // Read while the tool is still blocked, so the answer cannot have waited for it.
    const auto pong = ping.readAll(std::chrono::seconds(10));
    // Two more: one waits its turn, the one past the bound hears so at once, whichever came first.
    RawConnection second(http.port());
    ASSERT_TRUE(second.send(call));
    RawConnection third(http.port());
    ASSERT_TRUE(third.send(call));
    const QDeadlineTimer deadline(std::chrono::seconds(10));
    // The two requests come over separate connections, and the server may read them in either
    // order. The loop therefore watches both, and the deadline ends it if neither is answered.
    while (!second.hasBytes(std::chrono::milliseconds(50)) &&
           !third.hasBytes(std::chrono::milliseconds(50)) && !deadline.hasExpired()) {
    }
    // Nothing can finish while the tool is blocked, so whichever already has bytes is the one
    // refused and the other is still in the queue. This has to be settled before release(), after
    // which both would have an answer.
    const bool secondRefused = second.hasBytes(std::chrono::milliseconds(0));
    RawConnection& refused = secondRefused ? second : third;
    RawConnection& waiting = secondRefused ? third : second;
    const auto busy = refused.readAll(std::chrono::seconds(10));
    release();
    const RawAnswer firstAnswer = RawAnswer::from(first.readAll().value_or(QByteArray()));
    const RawAnswer secondAnswer = RawAnswer::from(waiting.readAll().value_or(QByteArray()));
    http.stop();
    loop.join();

    // These checks stand after the join because a failed ASSERT returns from the test at once, and
    // leaving with the thread unjoined would end the whole program.
    ASSERT_TRUE(pong.has_value()) << "the ping waited for the tool";
    EXPECT_EQ(RawAnswer::from(*pong).body, R"({"id":2,"jsonrpc":"2.0","result":{}})");
    ASSERT_TRUE(busy.has_value()) << "a tool call past the bound was not answered";
    EXPECT_EQ(RawAnswer::from(*busy).status, 503);
    EXPECT_TRUE(RawAnswer::from(*busy).headerLines.contains("Retry-After: 1"));
    EXPECT_EQ(firstAnswer.status, 200);
    EXPECT_TRUE(firstAnswer.body.contains("No meetings yet.")) << firstAnswer.body.toStdString();
    EXPECT_EQ(secondAnswer.status, 200);
    // The first and the waiting call reached the source; the refused one did not.
    EXPECT_EQ(running, 2);
}

// Requests as libcurl frames them: an expectation of "100 Continue" answered at once, chunked
// bodies read up to the ceiling, the bearer scheme in any case and the revision header checked.
TEST_F(MCPHTTPServe, ServesWhatLibcurlSends) {
    start({}, QStringLiteral("tok"));
    // Builds a body of exactly the given size, without a head: the 47-byte prefix, the fill and
    // two closing bytes. For 100 that means 51 bytes of fill.
    const auto ping = [](qsizetype size) {
        const QByteArray prefix = R"({"jsonrpc":"2.0","id":1,"method":"ping","pad":")";
        return prefix + QByteArray(size - prefix.size() - 2, 'x') + "\"}";
    };
    const QByteArray pong = R"({"id":1,"jsonrpc":"2.0","result":{}})";
    const QByteArray token = "Authorization: Bearer tok";
    const QByteArray expect = "Expect: 100-continue";
    // The optional third value of a request is its chunk size. The ceiling covers the head
    // together with the decoded body, so the row that should just pass uses 990000 bytes and
    // leaves room for the headers, while the last row is past the limit by its body alone.
    const struct {
        const char* name;
        testing::CurlRequest request;
        long status;
        QByteArray body;
    } cases[] = {
        {"a larger body, which waits to be asked for", {ping(100'000), {token, expect}}, 200, pong},
        {"waiting, and refused on its head", {ping(100'000), {expect}}, 401, {}},
        {"waiting, a revision not followed",
         {ping(100'000), {token, expect, "MCP-Protocol-Version: 2099-01-01"}},
         400,
         {}},
        {"a revision followed", {ping(100), {token, "MCP-Protocol-Version: 2025-06-18"}}, 200, pong},
        {"the scheme in lower case", {ping(100), {"Authorization: bearer tok"}}, 200, pong},
        {"chunked", {ping(100'000), {token}, 1000}, 200, pong},
        {"chunked a byte at a time", {ping(20'000), {token}, 1}, 200, pong},
        {"chunked and waiting", {ping(100'000), {token, expect}, 4096}, 200, pong},
        {"chunked to the ceiling", {ping(990'000), {token}, 65'536}, 200, pong},
        {"chunked past the ceiling", {ping(MCPHTTP::maxRequestBytes + 1), {token}, 65'536}, 413, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::CurlAnswer answer = testing::curlPost(http->port(), c.request);
        // The transfer itself has to succeed in the refused rows too: the client must receive the
        // status cleanly even when the server answers before the body was sent.
        EXPECT_EQ(answer.result, CURLE_OK) << curl_easy_strerror(answer.result);
        EXPECT_EQ(answer.status, c.status);
        // An empty expected body means that the text is not compared, which leaves the wording of
        // refusals to the tests of respond().
        if (!c.body.isEmpty()) {
            EXPECT_EQ(answer.body, c.body);
        }
    }
}

TEST_F(MCPHTTPServe, TheTokenIsCheckedOnTheWire) {
    start({}, QStringLiteral("tok"));
    const QByteArray ping =
        post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "Authorization: Bearer tok\r\n");
    EXPECT_EQ(exchange({ping}).status, 200);
    // The same server and path without the header. Since the body is not a valid message either, a
    // 401 also shows that the token is judged before the content.
    EXPECT_EQ(exchange({post("{}")}).status, 401);
}

// The tool list comes from text kept between requests; sharing switched in the app, by this
// process's preferences or by another writer of the file, shows in the very next answer.
TEST(MCPHTTPAppSources, ASharingChangeShowsInTheNextToolList) {
    // Works on the real preferences location of the test process and clears it first, so that a
    // sharing value left by an earlier run cannot change the counts below.
    const QString folder = PreferencesDomains::configFolder();
    QDir(folder).removeRecursively();
    MCPServer mcp(MCPServer::appSources());
    MCPHTTP::Server http(mcp, {});
    ASSERT_EQ(http.listen(QStringLiteral("127.0.0.1"), 0), std::nullopt);
    std::thread loop([&] { http.serve(); });
    const auto toolNames = [&] {
        // A new connection for each call, as the server closes it after an answer. The list
        // therefore reflects the setting at the time of this request.
        RawConnection client(http.port());
        client.send(post(R"({"jsonrpc":"2.0","id":"a","method":"tools/list"})"));
        const QJsonObject reply =
            QJsonDocument::fromJson(RawAnswer::from(client.readAll().value_or(QByteArray())).body).object();
        QStringList names;
        for (const QJsonValue& tool : reply["result"]["tools"].toArray())
            names << tool["name"].toString();
        return names;
    };
    const auto otherWriter = [&](bool on) {
        // The settings object is a temporary, and its destructor writes pending changes out. The
        // file has thus changed by the end of the statement, before the next request is sent.
        QSettings(folder + QStringLiteral("/Talvoren.conf"), QSettings::IniFormat)
            .setValue("mcpShareHistory", on);
    };
    const auto ownPreferences = [](bool on) {
        PreferencesDomains::standard()->setBool("mcpShareHistory", on);
    };

    // Asked twice without a change in between, so that the second answer can come from the kept
    // text and must be the same. Five tools are listed with sharing off; search_dictations is the
    // sixth.
    EXPECT_EQ(toolNames().size(), 5);
    EXPECT_EQ(toolNames().size(), 5);
    ownPreferences(true);
    EXPECT_TRUE(toolNames().contains("search_dictations"));
    // The other writer now contradicts the value this process set itself. A cache that was dropped
    // only on the process's own changes would still list six tools.
    otherWriter(false);
    EXPECT_EQ(toolNames().size(), 5);
    otherWriter(true);
    EXPECT_EQ(toolNames().size(), 6);
    // Without the folder the preferences are read on every call.
    QDir(folder).removeRecursively();
    // With the file gone the setting falls back to off, so the earlier six must not survive in the
    // kept text.
    EXPECT_EQ(toolNames().size(), 5);
    ownPreferences(true);
    EXPECT_EQ(toolNames().size(), 6);

    http.stop();
    loop.join();
    QDir(folder).removeRecursively();
}

// The kept text of an answer is what the JSON writer makes of the response, whatever the id.
TEST(MCPServerText, RepliesAsTheWriterWritesThem) {
    MCPServer server(emptySources());
    // Captured by reference, so that setting it between calls changes what the server sees without
    // building a new one.
    bool shared = false;
    MCPServer::Sources sources = emptySources();
    sources.shareHistory = [&shared] { return shared; };
    MCPServer sharing(sources);
    // The ids are the part that differs between otherwise equal answers, so they cover the forms
    // that are hard to write: a negative, a fraction, 2^60, which a double-based writer could
    // print differently, text that needs escaping, an object and null. The message without an id
    // is a notification.
    const QList<QByteArray> messages = {
        R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
        R"({"jsonrpc":"2.0","id":-7,"method":"tools/list","params":{}})",
        R"({"jsonrpc":"2.0","id":1.5,"method":"tools/list"})",
        R"({"jsonrpc":"2.0","id":1152921504606846976,"method":"tools/list"})",
        R"({"jsonrpc":"2.0","id":"\u00e9\"\n/","method":"tools/list"})",
        R"({"jsonrpc":"2.0","id":{"b":[1,true]},"method":"tools/list"})",
        R"({"jsonrpc":"2.0","id":null,"method":"tools/list"})",
        R"({"jsonrpc":"2.0","method":"tools/list"})",
        R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":3,"method":"nope"})",
    };
    // The first server has no sharing source, so the flag must make no difference to it. The
    // second goes from off to on with the same messages, and text kept from the first round must
    // not be reused in the second.
    for (MCPServer* target : {&server, &sharing})
        for (const bool share : {false, true}) {
            shared = share;
            for (const QByteArray& message : messages) {
                const QJsonObject object = QJsonDocument::fromJson(message).object();
                const auto expected = target->reply(object);
                const auto text = target->replyText(object);
                // Whether there is a reply at all has to agree first. This is an ASSERT because
                // the comparison below dereferences the text, which must not happen when it is
                // empty.
                ASSERT_EQ(text.has_value(), expected.has_value()) << message.constData();
                if (expected) {
                    // reply() builds the object and serves as the reference. The comparison is of
                    // bytes, so key order, number format and escaping in the kept text all have to
                    // match the compact writer.
                    EXPECT_EQ(*text, QJsonDocument(*expected).toJson(QJsonDocument::Compact))
                        << message.constData();
                }
            }
        }
}

} // namespace
} // namespace talvoren

#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include <sys/socket.h>
#include <sys/types.h>

namespace talvoren {

class MCPServer;

// The MCP server over HTTP/1.1: POST /mcp, one request per connection, Content-Length bodies of
// at most 1,000,000 bytes with their headers, an Origin check and an optional bearer token.
namespace MCPHTTP {

inline constexpr qsizetype maxRequestBytes = 1'000'000;
// The bytes a chunked body may take on the wire, its framing included: the decoded body keeps
// the ceiling above, and this bounds what tiny chunks and their extensions cost.
inline constexpr qsizetype maxChunkedBytes = 8'000'000;
inline constexpr qsizetype readChunkBytes = 65'536;
// Messages in one batch; a longer batch is refused whole, before any of it runs.
inline constexpr qsizetype maxBatchMessages = 100;
// The answer to one request: once a batch's answers reach it, its further messages are not run
// and are answered with an error that says so.
inline constexpr qsizetype maxAnswerBytes = 8'000'000;

struct Request {
    QString method;                     // upper-cased
    QString path;                       // the target up to its "?"
    std::map<QString, QString> headers; // names lower-cased; a later header replaces an earlier one
    QByteArray body;
    friend bool operator==(const Request&, const Request&) = default;
};

struct Parsed {
    // `tooLarge`: a chunked body that decodes past the ceiling.
    enum class Kind { request, incomplete, bad, tooLarge };
    Kind kind = Kind::incomplete;
    Request request;
    friend bool operator==(const Parsed&, const Parsed&) = default;
};

struct Response {
    int status = 200;
    std::map<QByteArray, QByteArray> headers;
    QByteArray body;
    friend bool operator==(const Response&, const Response&) = default;
};

// Reads the bytes received so far.
Parsed parse(const QByteArray& received);
// Decodes the complete chunks of a chunked body in `raw` from `at` onwards, appending their data to
// `body` and moving `at` past them, so that the bytes of a body are read once however they come.
// `request` when the last chunk and the trailers have come; `tooLarge` once `body` would pass
// `maxBody`.
Parsed::Kind decodeChunks(QByteArrayView raw, qsizetype& at, QByteArray& body, qsizetype maxBody);
// Whether the head asks for a chunked body (and no other coding).
bool isChunked(const Request& head);
// Whether the client waits for "100 Continue" before it sends the body.
bool expectsContinue(const Request& head);
Response tooLarge();
// The same as soon as the head has come: `request` with an empty body while the body may still
// be on its way.
Parsed parseHead(const QByteArray& received);
// The answer the head alone decides (path, Origin, token, method, Content-Type, in that order);
// none when the body is to be read.
std::optional<Response> refuseHead(const Request& head, const QString& token);
// The checks in order (path, Origin, token, method, Content-Type), then the JSON-RPC body.
Response respond(const Request& request, const QString& token, MCPServer& server);
// The revision the request's MCP-Protocol-Version header names, if it has one.
std::optional<QString> protocolVersion(const Request& request);

// The answer to a JSON-RPC body (a message or a batch), made one step at a time, each answering
// one message (the first reads the body as well). Requests of many clients can so take turns
// message by message.
class BodyAnswer {
public:
    // `version`: the revision the request named; one not followed refuses every message but
    // "initialize".
    explicit BodyAnswer(QByteArray body, std::optional<QString> version = std::nullopt);
    bool done() const { return m_answer.has_value(); }
    void step(MCPServer& server);
    // The body, until the first step reads it.
    const QByteArray& body() const { return m_body; }
    // Whether the body is a batch, read or not.
    bool batch() const;
    // The bytes of the answer made so far.
    qsizetype bytes() const { return m_answer ? m_answer->body.size() : m_responses.size(); }
    // Once done.
    Response take();
    // Ends the answer with what ran: each request not yet run hears that it was not, for lack of
    // time, so that its client may send it again.
    void stop();

private:
    void read();
    void finish();

    QByteArray m_body;
    std::optional<QString> m_version;
    bool m_read = false;
    bool m_single = false; // a message alone, not in a batch
    bool m_anyValid = false;
    QJsonArray m_messages;
    qsizetype m_next = 0;
    QByteArray m_responses; // "[" and the answers so far, joined by commas
    std::optional<Response> m_answer;
};

// The JSON-RPC body alone, every step at once.
Response answerBody(const QByteArray& body, MCPServer& server,
                    const std::optional<QString>& version = std::nullopt);
// Whether answering the body may take long: it calls a tool. Everything else is answered at once.
bool mayTakeLong(const QByteArray& body);
// Status line, headers sorted by name with Content-Length and "Connection: close", the body.
QByteArray serialize(const Response& response);
bool isLocal(const QString& origin);
// Equal texts, compared without an early exit when the lengths match.
bool sameSecret(const QString& a, const QString& b);

Response badRequest();
// The answer to a request begun but not whole by its deadline.
Response requestTimeout();
// The answer to a connection from a program of another user on this computer.
Response otherUser();

// Whether the address may serve without a token.
bool isLoopbackName(const QString& address);

// The user owning the other end of a loopback TCP connection; none when it cannot be found.
std::optional<uid_t> peerOwner(int socket);
// The same for a connection between the two addresses.
std::optional<uid_t> peerOwner(const sockaddr_storage& peer, const sockaddr_storage& local);
// The owner of the socket whose local end is `peer` and remote end `local`, from the text of
// /proc/net/tcp or /proc/net/tcp6.
std::optional<uid_t> ownerInTable(const QByteArray& table, const sockaddr_storage& peer,
                                  const sockaddr_storage& local);

struct Options {
    // For the whole request from the moment the connection is accepted; bytes that trickle in do
    // not extend it. A connection that has begun a request and not sent it whole by then is
    // answered 408; one that sent nothing is closed.
    std::chrono::milliseconds requestDeadline{10'000};
    // For sending the whole answer.
    std::chrono::milliseconds answerDeadline{60'000};
    // How long a connection that has its answer may still send what it had queued: closing a
    // socket with unread bytes would reset it, and the client could lose the answer.
    std::chrono::milliseconds drainTime{1000};
    // Connections still reading their request. A new one past it takes the place of the one that
    // has been reading longest; clients that send whole requests are served meanwhile.
    int maxConnections = 64;
    // Check the peer's user on connections without a token.
    bool checkPeer = true;
    // Requests that call tools, being answered or waiting for it, for all connections together;
    // they are answered off the loop, message by message, so that the loop goes on reading and
    // answering every other request meanwhile, and each client gets its share of the workers.
    // Each connection holds at most one, so by default every connection the server keeps open
    // may hold one. Past it a request that calls a tool is answered 503 with Retry-After, unless
    // a client holding more than its share makes room.
    int maxPendingTools = 4 * 64;
    // The threads that run tools, and one more for requests of a single message.
    int toolWorkers = std::clamp(int(std::thread::hardware_concurrency()) / 2, 2, 4);
    // How long a request that calls tools may wait and run; past it, it is answered once the
    // message running then ends: each message that ran with its answer, each request not yet run
    // with an error saying so; or 503 with Retry-After when none of it had run.
    std::chrono::milliseconds toolDeadline{60'000};
    // Answers being made and answers not yet sent, for all connections together. A request
    // begins only when its answer fits (see MCPToolQueue), and waits otherwise; an answer once
    // made is sent whole. To make room, the connections whose clients have stopped reading are
    // closed, so that clients which do not read cannot make the server hold more; a client that
    // reads, however slowly, is never cut.
    qsizetype maxBufferedBytes = 64'000'000;
    // How long a client's end may take nothing of its answer before it counts as not reading.
    std::chrono::milliseconds stalledAfter{2000};
};

// A listening socket and its connections, served by one thread.
class Server {
public:
    Server(MCPServer& server, QString token, Options options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens; the error's description when that fails. Port 0 takes a free port.
    std::optional<QString> listen(const QString& address, quint16 port);
    quint16 port() const { return m_port; }
    // Serves until stop(), from any thread.
    void serve();
    void stop();

private:
    struct Impl;
    Impl* m_impl;
    quint16 m_port = 0;
};

// The command line's server: refuses a non-loopback address without a token, prints the start-up
// line, and serves for good. Returns only with exit status 1 after printing an "error: " line.
int run(quint16 port, const QString& bind, const QString& token, MCPServer& server);

// `run` over the app's stores with "--port" (8765 when absent), "--bind" (127.0.0.1 when absent)
// from the command line and the token from TALVOREN_MCP_TOKEN.
int runWithArguments(const QStringList& arguments);

} // namespace MCPHTTP

} // namespace talvoren

#include "knowledge/MCPHTTP.h"

#include "knowledge/MCPServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace talvoren::MCPHTTP {

namespace {

const QByteArray plainText = "text/plain; charset=utf-8";
// Clients that know only OAuth hear where the static token comes from.
const QByteArray missingToken =
    "Missing or wrong bearer token. This server takes the token set in TALVOREN_MCP_TOKEN where it was "
    "started: send it as Authorization: Bearer <token>.";
const QByteArray missingTokenChallenge = "Bearer realm=\"Talvoren: the token set in TALVOREN_MCP_TOKEN\"";

QByteArrayView trimSpacesAndTabs(QByteArrayView text) {
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.sliced(start, end - start);
}

// A header name as the key of the map: lower-cased as text, without a detour through UTF-16 for
// the plain ASCII names every client sends.
QString headerName(QByteArrayView name) {
    char lowered[64];
    if (name.size() <= qsizetype(sizeof(lowered))) {
        bool ascii = true;
        for (qsizetype i = 0; i < name.size() && ascii; ++i) {
            const char c = name[i];
            ascii = (static_cast<unsigned char>(c) & 0x80) == 0;
            lowered[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
        if (ascii) return QString::fromLatin1(lowered, name.size());
    }
    return QString::fromUtf8(name).toLower();
}

// A decimal length: one or more digits and nothing else (no sign, as HTTP has it, so that this
// server frames a body as every proxy before it does); none past what 64 bits hold.
std::optional<qint64> contentLength(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    quint64 value = 0;
    for (const QChar character : text) {
        const char16_t c = character.unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        if (value > (quint64(std::numeric_limits<qint64>::max()) - (c - u'0')) / 10) return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return qint64(value);
}

Response refusal(int status, const QByteArray& body, std::map<QByteArray, QByteArray> extra = {}) {
    extra.emplace("Content-Type", plainText);
    return {status, std::move(extra), body};
}

Response json(int status, const QByteArray& body) {
    return {status, {{"Content-Type", "application/json"}}, body};
}

QByteArray rpcError(int code, const char* message) {
    return QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                     {QStringLiteral("id"), QJsonValue::Null},
                                     {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                                           {QStringLiteral("message"),
                                                                            QString::fromLatin1(message)}}}})
        .toJson(QJsonDocument::Compact);
}

// The answer to a message of a batch that is not run: a request, which would have been answered,
// hears why.
std::optional<QByteArray> notRun(const QJsonObject& message,
                                 const QString& why = QStringLiteral("the answer to this batch is full")) {
    if (MCPServer::kindOf(message) != MCPServer::Kind::request) return std::nullopt;
    const QJsonObject error{{QStringLiteral("code"), -32000},
                            {QStringLiteral("message"), QStringLiteral("Not run: ") + why +
                                                            QStringLiteral(". Send it again.")}};
    return QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                     {QStringLiteral("id"), message.value(QStringLiteral("id"))},
                                     {QStringLiteral("error"), error}})
        .toJson(QJsonDocument::Compact);
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A batch past the limit runs none of its messages, and each request in it hears so by its id: a
// client waits for every id it sent. Without a request in it, the batch hears so as a whole.
QByteArray tooLongBatch(const QJsonArray& messages) {
    static const char message[] = "Invalid Request: a batch holds at most 100 messages";
    QByteArray out;
    for (const QJsonValue& value : messages) {
        const QJsonObject object = value.toObject();
        const MCPServer::Kind kind = MCPServer::kindOf(object);
        if (value.isObject() && (kind == MCPServer::Kind::notification || kind == MCPServer::Kind::response))
            continue;
        QJsonObject error = MCPServer::invalidRequest(object);
        error[QStringLiteral("error")] = QJsonObject{
            {QStringLiteral("code"), -32600}, {QStringLiteral("message"), QString::fromLatin1(message)}};
        out.append(out.isEmpty() ? '[' : ',').append(compact(error));
    }
    return out.isEmpty() ? rpcError(-32600, message) : out.append(']');
}

// The invalid-request error for a revision this server does not follow, saying which it does.
QByteArray unsupportedVersion(QJsonObject invalid) {
    invalid[QStringLiteral("error")] =
        QJsonObject{{QStringLiteral("code"), -32600},
                    {QStringLiteral("message"),
                     QStringLiteral("Unsupported MCP-Protocol-Version. This server speaks ") +
                         MCPServer::protocolVersions.join(QStringLiteral(", ")) + QLatin1Char('.')}};
    return compact(invalid);
}

const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Error";
    }
}

// The request, or with `headOnly` its head with an empty body as soon as the head is whole.
Parsed read(const QByteArray& received, bool headOnly) {
    const Parsed bad{Parsed::Kind::bad, {}};
    const qsizetype blank = received.indexOf("\r\n\r\n");
    if (blank < 0) return received.size() > maxRequestBytes ? bad : Parsed{};
    if (blank + 4 > maxRequestBytes) return bad;
    // The head is read as UTF-8 text, which drops a leading byte-order mark. Every byte that
    // divides it (CR, LF, space, tab, colon, question mark) is ASCII, so it is divided as bytes.
    QByteArrayView head = QByteArrayView(received).first(blank);
    if (!head.isValidUtf8()) return bad;
    if (head.startsWith("\xEF\xBB\xBF")) head = head.sliced(3);

    qsizetype lineEnd = head.indexOf("\r\n");
    const QByteArrayView requestLine = lineEnd < 0 ? head : head.first(lineEnd);
    QByteArrayView pieces[3];
    int count = 0;
    for (qsizetype at = 0; at < requestLine.size();) {
        if (requestLine[at] == ' ') {
            ++at;
            continue;
        }
        qsizetype end = requestLine.indexOf(' ', at);
        if (end < 0) end = requestLine.size();
        if (count == 3) return bad;
        pieces[count++] = requestLine.sliced(at, end - at);
        at = end;
    }
    if (count != 3 || !pieces[2].startsWith("HTTP/1.")) return bad;

    Request request;
    while (lineEnd >= 0) {
        const qsizetype start = lineEnd + 2;
        lineEnd = head.indexOf("\r\n", start);
        const QByteArrayView line = head.sliced(start, (lineEnd < 0 ? head.size() : lineEnd) - start);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) return bad;
        request.headers[headerName(trimSpacesAndTabs(line.first(colon)))] =
            QString::fromUtf8(trimSpacesAndTabs(line.sliced(colon + 1)));
    }
    request.method = QString::fromUtf8(pieces[0]).toUpper();
    const QString target = QString::fromUtf8(pieces[1]);
    const qsizetype mark = target.indexOf(QLatin1Char('?'));
    request.path = mark < 0 ? target : target.left(mark);
    if (request.path.isEmpty() && mark >= 0) request.path = target.mid(mark + 1);

    const auto lengthHeader = request.headers.find(QStringLiteral("content-length"));
    if (request.headers.count(QStringLiteral("transfer-encoding"))) {
        // Chunked is the one coding every recipient reads; another, or a length beside it, is
        // framing this server cannot trust.
        if (!isChunked(request) || lengthHeader != request.headers.end()) return bad;
        if (headOnly) return {Parsed::Kind::request, std::move(request)};
        if (received.size() > maxChunkedBytes + blank + 4) return {Parsed::Kind::tooLarge, {}};
        qsizetype at = blank + 4;
        const Parsed::Kind kind = decodeChunks(received, at, request.body, maxRequestBytes - (blank + 4));
        if (kind != Parsed::Kind::request) return {kind, {}};
        return {Parsed::Kind::request, std::move(request)};
    }
    const auto length =
        contentLength(lengthHeader == request.headers.end() ? QStringLiteral("0") : lengthHeader->second);
    if (!length) return bad;
    // A body that cannot fit in one request is refused now rather than after the client sent it.
    if (*length > maxRequestBytes - (blank + 4)) return {Parsed::Kind::tooLarge, {}};
    if (!headOnly && received.size() - (blank + 4) < *length) return {};
    if (!headOnly) request.body = received.mid(blank + 4, *length);
    return {Parsed::Kind::request, std::move(request)};
}

} // namespace

namespace {

int hexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// Where the line from `from` ends at CR LF; -1 while it has not come yet, -2 when what came already
// cannot be one line of chunked framing (a line feed alone, or a carriage return without one).
qsizetype framingLineEnd(QByteArrayView raw, qsizetype from) {
    for (qsizetype i = from; i < raw.size(); ++i) {
        if (raw[i] == '\n') return -2;
        if (raw[i] != '\r') continue;
        if (i + 1 == raw.size()) return -1;
        return raw[i + 1] == '\n' ? i : -2;
    }
    return -1;
}

} // namespace

Parsed::Kind decodeChunks(QByteArrayView raw, qsizetype& at, QByteArray& body, qsizetype maxBody) {
    // A size line, or the trailers, longer than any client writes.
    constexpr qsizetype maxLine = 4096;
    // Framing that can never be read is refused as soon as it comes, not when more bytes would
    // have made a line.
    const auto unfinished = [&](qsizetype from) {
        return raw.size() - from > maxLine ? Parsed::Kind::bad : Parsed::Kind::incomplete;
    };
    for (;;) {
        const qsizetype lineEnd = framingLineEnd(raw, at);
        if (lineEnd == -2) return Parsed::Kind::bad;
        // The size in hexadecimal, then blanks, then any extensions after ";", which mean nothing here.
        const QByteArrayView line = raw.sliced(at, (lineEnd < 0 ? raw.size() : lineEnd) - at);
        qint64 size = 0;
        qsizetype i = 0;
        for (int digit = 0; i < line.size() && (digit = hexDigit(line[i])) >= 0; ++i) {
            size = size * 16 + digit;
            if (size > maxChunkedBytes) return Parsed::Kind::tooLarge;
        }
        const bool sized = i > 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i < line.size() && (line[i] != ';' || !sized)) return Parsed::Kind::bad;
        if (lineEnd < 0) return unfinished(at);
        if (lineEnd - at > maxLine || !sized) return Parsed::Kind::bad;
        const qsizetype data = lineEnd + 2;
        if (size == 0) {
            // The trailers, ignored, end at an empty line.
            for (qsizetype from = data;;) {
                const qsizetype end = framingLineEnd(raw, from);
                if (end == -2) return Parsed::Kind::bad;
                if (end < 0) return unfinished(data);
                if (end - data > maxLine) return Parsed::Kind::bad;
                if (end == from) {
                    at = end + 2;
                    return Parsed::Kind::request;
                }
                from = end + 2;
            }
        }
        if (body.size() + size > maxBody) return Parsed::Kind::tooLarge;
        // The data must end where its size said, with CR LF: a byte in their place is refused at once.
        const QByteArrayView after = raw.sliced(std::min(raw.size(), data + size));
        if (!QByteArrayView("\r\n").startsWith(after.first(std::min<qsizetype>(after.size(), 2))))
            return Parsed::Kind::bad;
        if (after.size() < 2) return Parsed::Kind::incomplete;
        body.append(raw.sliced(data, size));
        at = data + size + 2;
    }
}

bool isChunked(const Request& head) {
    const auto coding = head.headers.find(QStringLiteral("transfer-encoding"));
    return coding != head.headers.end() &&
           coding->second.trimmed().compare(QLatin1String("chunked"), Qt::CaseInsensitive) == 0;
}

bool expectsContinue(const Request& head) {
    const auto expect = head.headers.find(QStringLiteral("expect"));
    return expect != head.headers.end() &&
           expect->second.trimmed().compare(QLatin1String("100-continue"), Qt::CaseInsensitive) == 0;
}

Response tooLarge() {
    return refusal(413, "Request body too large: at most 1,000,000 bytes with the head.");
}

Parsed parse(const QByteArray& received) {
    return read(received, false);
}

Parsed parseHead(const QByteArray& received) {
    return read(received, true);
}

bool isLocal(const QString& origin) {
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") ||
           host == QLatin1String("::1") || host == QLatin1String("[::1]");
}

bool sameSecret(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    if (x.size() != y.size()) return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        difference |= static_cast<unsigned char>(x[i] ^ y[i]);
    return difference == 0;
}

Response badRequest() {
    return {400, {{"Content-Type", "text/plain"}}, "Bad request"};
}

Response requestTimeout() {
    return refusal(408, "The request did not arrive whole in time. Send it again.");
}

Response otherUser() {
    return refusal(403, "Only this user's programs may connect.");
}

bool isLoopbackName(const QString& address) {
    return address == QLatin1String("127.0.0.1") || address == QLatin1String("::1") ||
           address == QLatin1String("localhost");
}

std::optional<Response> refuseHead(const Request& request, const QString& token) {
    if (request.path != QLatin1String("/mcp")) return refusal(404, "Not found. The MCP endpoint is /mcp.");
    const auto origin = request.headers.find(QStringLiteral("origin"));
    if (origin != request.headers.end() && !isLocal(origin->second))
        return refusal(403, "Origin not allowed.");
    if (!token.isEmpty()) {
        const auto authorization = request.headers.find(QStringLiteral("authorization"));
        // The scheme in any case, one or more spaces, then the token exactly.
        const QLatin1String bearer("Bearer");
        const QString* value = authorization == request.headers.end() ? nullptr : &authorization->second;
        qsizetype at = bearer.size();
        while (value && at < value->size() && value->at(at) == u' ')
            ++at;
        if (!value || !value->startsWith(bearer, Qt::CaseInsensitive) || at == bearer.size() ||
            !sameSecret(value->mid(at), token))
            return refusal(401, missingToken, {{"WWW-Authenticate", missingTokenChallenge}});
    }
    if (request.method != QLatin1String("POST"))
        return refusal(405, "Use POST. This server sends no event stream.", {{"Allow", "POST"}});
    // A web page can send other types without asking first (a form, text/plain); JSON it cannot.
    const auto type = request.headers.find(QStringLiteral("content-type"));
    if (type == request.headers.end() ||
        QStringView(type->second)
                .left(type->second.indexOf(u';'))
                .trimmed()
                .compare(QLatin1String("application/json"), Qt::CaseInsensitive) != 0)
        return refusal(415, "Send the body as Content-Type: application/json.");
    return std::nullopt;
}

std::optional<QString> protocolVersion(const Request& request) {
    const auto version = request.headers.find(QStringLiteral("mcp-protocol-version"));
    if (version == request.headers.end()) return std::nullopt;
    return version->second;
}

Response respond(const Request& request, const QString& token, MCPServer& server) {
    if (auto refused = refuseHead(request, token)) return std::move(*refused);
    return answerBody(request.body, server, protocolVersion(request));
}

bool mayTakeLong(const QByteArray& body) {
    return body.contains("tools/call");
}

BodyAnswer::BodyAnswer(QByteArray body, std::optional<QString> version)
    : m_body(std::move(body)), m_version(std::move(version)) {}

bool BodyAnswer::batch() const {
    if (m_read) return !m_single;
    for (const char c : m_body)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return c == '[';
    return false;
}

void BodyAnswer::step(MCPServer& server) {
    if (m_answer) return;
    // The first step reads the body and answers its first message: a request's first turn
    // answers something.
    if (!m_read) read();
    if (m_answer) return;
    if (m_next >= m_messages.size()) return finish();
    const QJsonValue& message = m_messages.at(m_next++);
    std::optional<QByteArray> response;
    if (!message.isObject()) {
        response = compact(MCPServer::invalidRequest({}));
    } else {
        const QJsonObject object = message.toObject();
        m_anyValid = m_anyValid || MCPServer::kindOf(object) != MCPServer::Kind::invalid;
        response = m_responses.size() < maxAnswerBytes ? server.replyText(object) : notRun(object);
    }
    if (response) m_responses.append(m_responses.isEmpty() ? '[' : ',').append(*response);
    if (m_next >= m_messages.size()) finish();
}

void BodyAnswer::read() {
    m_read = true;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(m_body, &error);
    if (!QByteArrayView(m_body).isValidUtf8() || error.error != QJsonParseError::NoError ||
        (!document.isObject() && !document.isArray())) {
        m_answer = json(400, rpcError(-32700, "Parse error"));
        return;
    }
    m_body = {};
    if (document.isObject()) {
        const QJsonObject message = document.object();
        const bool initializes =
            MCPServer::kindOf(message) == MCPServer::Kind::request &&
            message.value(QStringLiteral("method")) == QJsonValue(QStringLiteral("initialize"));
        // A client names its revision on the requests after "initialize", where it was agreed;
        // "initialize" itself is read whatever its header says.
        if (m_version && !initializes && !MCPServer::protocolVersions.contains(*m_version)) {
            m_answer = json(400, unsupportedVersion(MCPServer::invalidRequest(message)));
            return;
        }
        // Input that is no JSON-RPC message is refused; only what is accepted gets 202.
        if (MCPServer::kindOf(message) == MCPServer::Kind::invalid) {
            m_answer = json(400, compact(MCPServer::invalidRequest(message)));
            return;
        }
        m_single = true;
        m_messages = QJsonArray{message};
        return;
    }
    m_messages = document.array();
    // An empty batch is no request at all.
    if (m_messages.isEmpty())
        m_answer = json(400, rpcError(-32600, "Invalid Request"));
    else if (m_messages.size() > maxBatchMessages)
        m_answer = json(400, tooLongBatch(m_messages));
    else if (m_version && !MCPServer::protocolVersions.contains(*m_version))
        m_answer = json(400, unsupportedVersion(MCPServer::invalidRequest({})));
}

void BodyAnswer::finish() {
    if (m_single) {
        // A compact array of one response is that response between brackets.
        if (m_responses.isEmpty())
            m_answer = Response{202, {}, {}};
        else
            m_answer = json(200, m_responses.sliced(1));
        return;
    }
    if (m_responses.isEmpty())
        m_answer = Response{202, {}, {}};
    else
        m_answer = json(m_anyValid ? 200 : 400, m_responses.append(']'));
}

void BodyAnswer::stop() {
    if (m_answer) return;
    if (!m_read) read();
    if (m_answer) return;
    static const QString why = QStringLiteral("the tool calls of this batch took too long");
    for (; m_next < m_messages.size(); ++m_next) {
        const QJsonValue& message = m_messages.at(m_next);
        const QJsonObject object = message.toObject();
        const MCPServer::Kind kind = MCPServer::kindOf(object);
        std::optional<QByteArray> response;
        if (!message.isObject() || kind == MCPServer::Kind::invalid) {
            response = compact(MCPServer::invalidRequest(object));
        } else {
            m_anyValid = true;
            response = notRun(object, why);
        }
        if (response) m_responses.append(m_responses.isEmpty() ? '[' : ',').append(*response);
    }
    finish();
}

Response BodyAnswer::take() {
    return std::move(m_answer).value_or(Response{});
}

Response answerBody(const QByteArray& body, MCPServer& server, const std::optional<QString>& version) {
    BodyAnswer answer(body, version);
    while (!answer.done())
        answer.step(server);
    return answer.take();
}

QByteArray serialize(const Response& response) {
    using Header = std::pair<QByteArrayView, QByteArrayView>;
    Header headers[16];
    std::vector<Header> many;
    const qsizetype count = qsizetype(response.headers.size()) + 2;
    Header* list = headers;
    if (count > qsizetype(std::size(headers))) {
        many.resize(size_t(count));
        list = many.data();
    }
    qsizetype used = 0;
    qsizetype bytes = response.body.size() + 64;
    // The two framing headers replace any of the same name, whatever its case.
    for (const auto& [name, value] : response.headers)
        if (name.compare("content-length", Qt::CaseInsensitive) != 0 &&
            name.compare("connection", Qt::CaseInsensitive) != 0) {
            list[used++] = {name, value};
            bytes += name.size() + value.size() + 4;
        }
    const QByteArray length = QByteArray::number(response.body.size());
    list[used++] = {"Content-Length", length};
    list[used++] = {"Connection", "close"};
    // Sorted by name, byte by byte.
    std::sort(list, list + used, [](const Header& a, const Header& b) {
        return std::lexicographical_compare(
            a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
            [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
    });
    QByteArray out;
    out.reserve(bytes);
    out.append("HTTP/1.1 ")
        .append(QByteArray::number(response.status))
        .append(' ')
        .append(reason(response.status));
    out.append("\r\n");
    for (qsizetype i = 0; i < used; ++i)
        out.append(list[i].first).append(": ").append(list[i].second).append("\r\n");
    out.append("\r\n").append(response.body);
    return out;
}

} // namespace talvoren::MCPHTTP

/*
 * Turns JSON-RPC 2.0 messages into their answers, one at a time or in a loop over the lines of an
 * input stream. kindOf sorts a message first, and only a request goes on to handle, which returns
 * a plain result or throws; reply wraps either outcome in a response carrying the request's id.
 * replyText gives the same as bytes, with a shorter path for the tool list. The loop in run feeds
 * lines to these while a second thread watches the sharing setting, and both write through one
 * lock. What initialize stores, the client's name and the initialised flag, outlasts the message.
 */
#include "knowledge/MCPServer.h"

#include "knowledge/MCPHTTP.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

namespace talvoren {

const QString MCPServer::defaultClientName = QStringLiteral("An AI agent");
// Used only when the version is missing or is no string. It is a constant of its own, so appending
// a revision to the list below does not move it.
const QString MCPServer::defaultProtocolVersion = QStringLiteral("2025-06-18");
const QStringList MCPServer::protocolVersions{QStringLiteral("2024-11-05"), QStringLiteral("2025-03-26"),
                                              QStringLiteral("2025-06-18")};
const QString MCPServer::unnamedHTTPVersion = QStringLiteral("2025-03-26");
const QString MCPServer::instructions =
    QStringLiteral("Talvoren is the user's dictation and meeting-notes app. Use these tools to look up "
                   "their meeting notes "
                   "(summaries, decisions, action items, who said what), their open commitments across all "
                   "meetings, and, if they "
                   "allowed it, things they recently dictated. To act on a commitment, call propose_action: "
                   "it queues a draft for "
                   "the user to approve in Talvoren; nothing is sent or created without them.");

// The members are initialised in the order the class declares them, so m_method is already set
// when message() reads it for m_what. Swapping the two declarations would break that.
MCPServer::Unknown::Unknown(QString method) : m_method(echoed(method)), m_what(message().toUtf8()) {}

// Counts UTF-16 units, not bytes. With the limit of 100, a text of 100 units comes back whole; a
// longer one gives 100 and the ellipsis, or 99 when the unit at index 99 is the first half of a
// surrogate pair.
QString MCPServer::echoed(const QString& text) {
    if (text.size() <= maxEchoedCharacters) return text;
    qsizetype end = maxEchoedCharacters;
    // Never half of a character outside the Basic Multilingual Plane.
    if (text.at(end - 1).isHighSurrogate()) --end;
    return text.left(end) + QStringLiteral("\u2026");
}

MCPServer::MCPServer(Sources sources) : m_sources(std::move(sources)) {}

namespace {

// What a request may carry as its id: MCP gives every request a text or a number, never null.
bool isRequestId(const QJsonValue& id) {
    // A missing id reads as undefined and fails here too.
    return id.isString() || id.isDouble();
}

// A response may answer with null a request whose id could not be read.
bool isId(const QJsonValue& id) {
    return isRequestId(id) || id.isNull();
}

QJsonObject rpcError(const QJsonValue& id, int code, const QString& message) {
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), id},
            {QStringLiteral("error"),
             QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

} // namespace

// A method that is present but no string fails both tests below and ends as invalid, even beside a
// result or an error.
MCPServer::Kind MCPServer::kindOf(const QJsonObject& message) {
    // Every JSON-RPC 2.0 message says so.
    if (message.value(QStringLiteral("jsonrpc")) != QJsonValue(QStringLiteral("2.0"))) return Kind::invalid;
    const QJsonValue method = message.value(QStringLiteral("method"));
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (method.isString()) {
        // Missing and null differ here: without an id the message is a notification, while "id":
        // null makes it invalid.
        if (id.isUndefined()) return Kind::notification;
        return isRequestId(id) ? Kind::request : Kind::invalid;
    }
    // A client answers requests of the server with exactly one of the two.
    if (method.isUndefined() && !id.isUndefined() && isId(id) &&
        message.contains(QStringLiteral("result")) != message.contains(QStringLiteral("error")))
        return Kind::response;
    return Kind::invalid;
}

QByteArray MCPServer::parseError() {
    return QJsonDocument(rpcError(QJsonValue::Null, -32700, QStringLiteral("Parse error")))
        .toJson(QJsonDocument::Compact);
}

// An id of another type, such as an object, is not repeated but replaced by null. An empty message
// is fine as input: its missing id gives null as well.
QJsonObject MCPServer::invalidRequest(const QJsonObject& message) {
    const QJsonValue id = message.value(QStringLiteral("id"));
    return rpcError(isRequestId(id) ? id : QJsonValue(QJsonValue::Null), -32600,
                    QStringLiteral("Invalid Request"));
}

std::optional<QJsonObject> MCPServer::reply(const QJsonObject& message) {
    switch (kindOf(message)) {
    case Kind::invalid:
        return invalidRequest(message);
    case Kind::notification: // neither run nor answered
    case Kind::response:
        return std::nullopt;
    case Kind::request:
        break;
    }
    const QJsonValue method = message.value(QStringLiteral("method"));
    const QJsonValue id = message.value(QStringLiteral("id"));
    const QJsonValue params = message.value(QStringLiteral("params"));
    // Starts with the members common to both outcomes; exactly one of result and error is added
    // below.
    QJsonObject response{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id}};
    try {
        // handle runs before insert does, so when it throws, no result member is left beside the
        // error. Params that are missing or no object arrive as an empty object.
        response.insert(QStringLiteral("result"), handle(method.toString(), params.toObject()));
    } catch (const Unknown& error) {
        response.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32601},
                                                             {QStringLiteral("message"), error.message()}});
    } catch (const InvalidParams& error) {
        response.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32602},
                                                             {QStringLiteral("message"), error.message()}});
    } catch (const std::exception& error) {
        response.insert(QStringLiteral("error"),
                        QJsonObject{{QStringLiteral("code"), -32601},
                                    {QStringLiteral("message"), QString::fromUtf8(error.what())}});
    }
    return response;
}

// Only a tools/list request is put together by hand; it must stay equal to what reply would give
// for it, so a member added to the response there is needed here too.
std::optional<QByteArray> MCPServer::replyText(const QJsonObject& message) {
    const QJsonValue method = message.value(QStringLiteral("method"));
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (kindOf(message) == Kind::request && method.toString() == QLatin1String("tools/list")) {
        // Keys in the order the JSON writer sorts them; the id written by it too.
        const QByteArray idText = QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact);
        const QByteArray& tools = toolsText();
        QByteArray out;
        // The fixed pieces come to 43 bytes, so 48 covers them and the buffer is not grown while
        // appending.
        out.reserve(idText.size() + tools.size() + 48);
        // A JSON document holds an array or an object at its top, not a bare value, so the id was
        // written inside an array and loses the brackets here: 7 became [7] and goes out as 7.
        // Quotes and escapes of a text id are kept as written.
        out.append("{\"id\":").append(QByteArrayView(idText).sliced(1, idText.size() - 2));
        out.append(",\"jsonrpc\":\"2.0\",\"result\":{\"tools\":").append(tools).append("}}");
        return out;
    }
    const auto response = reply(message);
    if (!response) return std::nullopt;
    return QJsonDocument(*response).toJson(QJsonDocument::Compact);
}

QJsonObject MCPServer::handle(const QString& method, const QJsonObject& params) {
    if (method == QLatin1String("initialize")) {
        const QJsonValue version = params.value(QStringLiteral("protocolVersion"));
        const QString name =
            params.value(QStringLiteral("clientInfo")).toObject().value(QStringLiteral("name")).toString();
        // A client that gives no name leaves the earlier one standing, at first the default.
        if (!name.isEmpty()) setClientName(name);
        // Read by the watching thread in run, which sends no notice before this is set.
        m_initialized = true;
        // The version asked for when this server follows it, else the latest it follows.
        const QString answered = !version.isString()                             ? defaultProtocolVersion
                                 : protocolVersions.contains(version.toString()) ? version.toString()
                                                                                 : protocolVersions.last();
        // The flag m_notifiesToolChanges is read as it stands now, so it has to be set before the
        // first message is handled, as run does.
        return {
            {QStringLiteral("protocolVersion"), answered},
            {QStringLiteral("capabilities"),
             QJsonObject{{QStringLiteral("tools"),
                          QJsonObject{{QStringLiteral("listChanged"), m_notifiesToolChanges}}}}},
            {QStringLiteral("serverInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("talvoren")},
                                                       {QStringLiteral("title"), QStringLiteral("Talvoren")},
                                                       {QStringLiteral("version"), m_sources.version}}},
            {QStringLiteral("instructions"), instructions},
        };
    }
    // The empty object is the whole result: it says the server is there.
    if (method == QLatin1String("ping")) return {};
    if (method == QLatin1String("tools/list")) return {{QStringLiteral("tools"), tools()}};
    if (method == QLatin1String("tools/call")) {
        // Without a tool's name there is no call to answer with a tool's result.
        const QJsonValue name = params.value(QStringLiteral("name"));
        if (!name.isString())
            throw InvalidParams(
                QStringLiteral("Invalid params: \u201cname\u201d must be the tool's name as a "
                               "string, got %1.")
                    .arg(name.isUndefined() ? QStringLiteral("nothing") : typeName(name)));
        // Left out, the arguments count as empty. Any other type than an object, null included, is
        // refused as a tool result with isError set, not as a JSON-RPC error as for a bad name.
        const QJsonValue arguments = params.value(QStringLiteral("arguments"));
        const ToolResult result = arguments.isUndefined() || arguments.isObject()
                                      ? call(name.toString(), arguments.toObject())
                                      : ToolResult{invalidArgument(QStringLiteral("arguments"),
                                                                   QStringLiteral("an object"), arguments),
                                                   true};
        return {{QStringLiteral("content"),
                 QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                        {QStringLiteral("text"), result.text}}}},
                {QStringLiteral("isError"), result.isError}};
    }
    throw Unknown(method);
}

// The limit is spelled out in the message, so it has to change together with maxLineBytes.
QByteArray MCPServer::tooLongLine() {
    // Its id was never read.
    return QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                     {QStringLiteral("id"), QJsonValue::Null},
                                     {QStringLiteral("error"),
                                      QJsonObject{{QStringLiteral("code"), -32600},
                                                  {QStringLiteral("message"),
                                                   QStringLiteral("Invalid Request: a message is limited to "
                                                                  "1,000,000 bytes")}}}})
        .toJson(QJsonDocument::Compact);
}

int MCPServer::run(std::FILE* in, std::FILE* out, std::chrono::milliseconds toolsCheck) {
    // Standard output carries response lines only; each goes out whole as soon as it is ready.
    std::setvbuf(out, nullptr, _IOLBF, 0);
    // Held by the reading loop and the watching thread in turn, so that their lines never mix. It
    // is declared before watch and so destroyed after it, when the thread has been joined.
    std::mutex writing;
    const auto write = [out, &writing](QByteArray bytes) {
        bytes.append('\n');
        std::lock_guard lock(writing);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
        std::fflush(out);
    };
    // The tool list follows the sharing setting; a client that has initialised hears of a change.
    m_notifiesToolChanges = true;
    // An unset function counts as not shared. The watching thread calls this as well, alongside
    // the tools the loop runs.
    const auto shares = [this] { return m_sources.shareHistory && m_sources.shareHistory(); };
    // Declared after everything the thread refers to, so that it is destroyed first and joins the
    // thread while those locals still exist. Its destructor covers every way out of run.
    struct Watch {
        std::mutex lock;
        std::condition_variable stop;
        bool stopping = false;
        std::thread thread;
        ~Watch() {
            {
                // Setting the flag under the lock keeps it from falling between the thread's look
                // at it and its going to sleep, where the wake-up would be missed.
                std::lock_guard held(lock);
                stopping = true;
            }
            stop.notify_all();
            thread.join();
        }
    } watch;
    // The first value is read here, before the thread starts, so a change made while it starts
    // still counts as one. The thread is assigned last because it uses the lock and the condition
    // at once.
    watch.thread = std::thread([&, shared = shares()]() mutable {
        std::unique_lock held(watch.lock);
        // False means the time ran out and the setting is due for a look; true means run is
        // ending. A setting switched and switched back between two looks goes unnoticed.
        while (!watch.stop.wait_for(held, toolsCheck, [&] { return watch.stopping; })) {
            const bool now = shares();
            if (now == shared) continue;
            // Remembered even when no client has initialised: a change from before then is not
            // announced later.
            shared = now;
            if (m_initialized)
                write(QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                                {QStringLiteral("method"),
                                                 QStringLiteral("notifications/tools/list_changed")}})
                          .toJson(QJsonDocument::Compact));
        }
    });
    std::string line;
    for (;;) {
        line.clear();
        // An int, not a char, so that the byte 0xFF is not taken for the end of the input.
        int c = 0;
        // With the limit of 1,000,000 bytes, up to 1,000,001 are kept and the next one sets this.
        // A line of exactly 1,000,001 is decided below: it passes if its last byte is a carriage
        // return, which is dropped, and is refused otherwise.
        bool tooLong = false;
        // A line past the limit is read to its end without being kept; one byte more is kept for
        // a carriage return before the line feed.
        while ((c = std::fgetc(in)) != EOF && c != '\n')
            if (std::ssize(line) <= maxLineBytes)
                line.push_back(char(c));
            else
                tooLong = true;
        // Input that ends without a line feed still has its last line answered; the check at the
        // bottom of the loop then returns.
        if (c == EOF && line.empty()) return 0;
        if (!tooLong && !line.empty() && line.back() == '\r') line.pop_back();
        if (tooLong || std::ssize(line) > maxLineBytes) {
            line = std::string();
            write(tooLongLine());
        } else {
            // Points into line without copying, so line must not change while these bytes are in
            // use; the next round clears it only after they are gone.
            const QByteArray bytes = QByteArray::fromRawData(line.data(), qsizetype(line.size()));
            QJsonParseError error{};
            // Blank text fails to parse as well, so the test for it has to come before the one for
            // errors, or every empty line would draw a parse error.
            const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
            // A blank line carries no message. Any other line is answered, so that no client waits
            // for an answer that never comes.
            if (bytes.trimmed().isEmpty()) {
            } else if (!QByteArrayView(bytes).isValidUtf8() || error.error != QJsonParseError::NoError) {
                write(parseError());
            } else if (document.isObject()) {
                if (auto text = replyText(document.object())) write(std::move(*text));
            } else if (document.isArray()) {
                // A batch is answered as over HTTP, all its answers in one line.
                MCPHTTP::Response answer = MCPHTTP::answerBody(bytes, *this);
                // An empty body writes nothing, as even an empty line would be one more line for
                // the client to read.
                if (!answer.body.isEmpty()) write(std::move(answer.body));
            } else {
                write(QJsonDocument(invalidRequest({})).toJson(QJsonDocument::Compact));
            }
        }
        if (c == EOF) return 0;
    }
}

} // namespace talvoren

#pragma once

#include "commitments/ActionProposal.h"
#include "commitments/Commitments.h"
#include "knowledge/Knowledge.h"
#include "meetings/Meeting.h"
#include "settings/DateStyle.h"
#include "settings/HistoryStore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

namespace talvoren {

// The Model Context Protocol server: JSON-RPC 2.0 messages from outside AI clients, answered
// with the user's meetings, commitments and (when shared) dictations. One instance per process,
// used from the standard-input loop, or over HTTP from its loop and one thread that runs tools.
class MCPServer {
public:
    // A method this server does not serve; answered with code -32601.
    class Unknown : public std::exception {
    public:
        explicit Unknown(QString method);
        const QString& method() const { return m_method; }
        QString message() const { return QStringLiteral("Unknown method ") + m_method; }
        const char* what() const noexcept override { return m_what.constData(); }

    private:
        QString m_method;
        QByteArray m_what;
    };

    // A failure said in one sentence.
    class Failure : public std::exception {
    public:
        explicit Failure(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
        const QString& message() const { return m_message; }
        const char* what() const noexcept override { return m_what.constData(); }

    private:
        QString m_message;
        QByteArray m_what;
    };
    // Parameters of a method that it cannot be run with; answered with code -32602.
    class InvalidParams : public Failure {
    public:
        using Failure::Failure;
    };

    struct ToolResult {
        QString text;
        bool isError = false;
        friend bool operator==(const ToolResult&, const ToolResult&) = default;
    };

    // Where the tools read from. Each is called anew on every tool call, so that a separate
    // process sees what the app wrote since it started. Over HTTP several tools run at once: each
    // must be safe to call from several threads.
    struct Sources {
        // Every stored meeting, newest first, as it is on disk now (the transcripts may be left out).
        std::function<QList<Meeting>()> meetings;
        // One meeting whole, transcript and all; none for no such meeting. When unset, the one of
        // `meetings` with that id.
        std::function<std::optional<Meeting>(const QString& id)> meeting;
        // What the keyword search finds among the meetings. When unset, Knowledge::search over
        // `meetings`.
        std::function<QList<Knowledge::Hit>(const QString& query, int limit, const QDateTime& now)>
            searchMeetings;
        // The dictation history, newest first.
        std::function<QList<HistoryItem>()> history;
        // Whether the user shares the dictation history with MCP clients.
        std::function<bool()> shareHistory;
        // The open commitments as text for an agent (arguments as the client gave them).
        std::function<ToolResult(const QJsonObject& arguments, const QList<Meeting>& meetings)>
            listCommitments;
        // Queues a proposal from the client named `proposer`.
        std::function<ToolResult(const QJsonObject& arguments, const QList<Meeting>& meetings,
                                 const QString& proposer)>
            proposeAction;
        // Whether the first read of the meetings has made their list (and with `words`, has
        // ended, their words known): until then a tool that needs it waits. When unset, it has.
        std::function<bool(bool words)> storeRead;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        QLocale locale = DateStyle::userLocale();
        QString version = QStringLiteral("0");
    };

    explicit MCPServer(Sources sources);

    // The app's stores in this user's data folder, the preferences read again on every call.
    static Sources appSources();

    static const QString defaultClientName; // "An AI agent"
    // The revision answered to an "initialize" without a version text.
    static const QString defaultProtocolVersion;
    // The protocol revisions whose rules this server follows, oldest first; the last is answered
    // to a client that asks for one not among them.
    static const QStringList protocolVersions;
    // The revision a client over HTTP speaks when its request names none.
    static const QString unnamedHTTPVersion;

    // What a message is, by the members JSON-RPC 2.0 gives each kind.
    enum class Kind { request, notification, response, invalid };
    static Kind kindOf(const QJsonObject& message);
    // The errors of messages that are not JSON-RPC, with the id when it can be read (else null).
    static QByteArray parseError();
    static QJsonObject invalidRequest(const QJsonObject& message);
    // The text of a tool call refused for one argument: its name, what it should be, and the type
    // it had (or, `byValue`, the value itself).
    static QString invalidArgument(const QString& name, const QString& expected, const QJsonValue& given,
                                   bool byValue = false);
    static const QString instructions;
    // A client's text as an answer repeats it: whole when short, else its start and "…", so that
    // an answer never grows with what the client sent.
    static QString echoed(const QString& text);
    // What a JSON value is, as an error names it: "a string", "an array", "null"…
    static QString typeName(const QJsonValue& value);
    static constexpr qsizetype maxEchoedCharacters = 100;

    // The last non-empty client name an "initialize" carried; recorded on its proposals.
    QString clientName() const {
        std::lock_guard lock(m_nameLock);
        return m_clientName;
    }
    void setClientName(const QString& name) {
        std::lock_guard lock(m_nameLock);
        m_clientName = name;
    }

    // The response to one message, or none when it must not be answered (a notification, or a
    // response from the client). A message that is neither gets the invalid-request error. Never
    // throws.
    std::optional<QJsonObject> reply(const QJsonObject& message);
    // The same response as compact JSON text. The tool list's text is written once per answer to
    // whether the dictations are shared, not again for every request.
    std::optional<QByteArray> replyText(const QJsonObject& message);
    // The result of one method; throws Unknown for a method not served.
    QJsonObject handle(const QString& method, const QJsonObject& params);

    // The tool descriptors (the dictation search only while shared).
    QJsonArray tools() const;
    // The descriptors as compact JSON text.
    const QByteArray& toolsText() const;
    // What a tool the body may call waits for of the first read of the meetings, now.
    enum class StoreWait { nothing, list, words };
    StoreWait storeWait(QByteArrayView body) const;
    // Runs one tool; failures are results with the flag set, never exceptions.
    ToolResult call(const QString& name, const QJsonObject& arguments);

    // A client's proposal checked against the current commitments: the proposal, or none and the
    // sentence that says what is wrong. The message says what was queued.
    struct Proposal {
        std::optional<ActionProposal> proposal;
        QString message;
    };
    static Proposal proposal(const QJsonObject& arguments, const QList<Commitments::Item>& items,
                             const QString& proposer);
    // What a client's proposals are recorded as coming from: its name and the way it came in,
    // which no proposal of the built-in agent carries.
    static QString proposerLabel(const QString& clientName);

    // The commitment tools over the given files and preferences.
    static ToolResult listCommitments(const QJsonObject& arguments, const Commitments::Current& current,
                                      const QSet<QString>& ticked, const QDateTime& now);
    static ToolResult proposeAction(const QJsonObject& arguments, const QList<Commitments::Item>& items,
                                    const QString& clientName, const QString& inboxPath);

    // One meeting as the tools show it: a bullet line, or a heading with the notes.
    QString describe(const Meeting& meeting, bool notes) const;

    // Serves standard input and output until the input ends: one JSON object per line in, one
    // response per line out, and a notification whenever the tool list changes (the dictation
    // search comes and goes with the sharing setting), looked at every `toolsCheck`. Returns the
    // exit status (0).
    int run(std::FILE* in = stdin, std::FILE* out = stdout,
            std::chrono::milliseconds toolsCheck = std::chrono::seconds(1));
    // The longest line `run` reads, its line ending not counted; the same limit as a request over
    // HTTP.
    static constexpr qsizetype maxLineBytes = 1'000'000;
    // The answer to a longer line: the JSON-RPC invalid-request error, without an id.
    static QByteArray tooLongLine();

    // The member "talvoren" of "mcpServers" in an MCP client's configuration file.
    static bool isConnected(const QString& path);
    // Why the file cannot be read as a client's configuration (too large, not a file, not
    // allowed, not a JSON object), as a sentence; empty when it can, or when there is none yet.
    static QString readProblem(const QString& path);
    // Adds or replaces the entry that starts `executable --mcp`. Throws ConfigError.
    static void connect(const QString& path, const QString& executable = currentExecutable());
    // Removes the entry. Throws ConfigError.
    static void disconnect(const QString& path);
    // The running program's full path, or the packaged app's default path.
    static QString currentExecutable();

    class ConfigError : public Failure {
    public:
        using Failure::Failure;
    };

    // The JSON text configuration files get: two-space indents, " : ", keys sorted, "/" escaped.
    static QByteArray prettyJson(const QJsonObject& object);
    static QByteArray prettyJson(const QJsonArray& array);

private:
    ToolResult searchMeetings(const QJsonObject& arguments, const QList<Meeting>& meetings, int limit) const;
    ToolResult listMeetings(const QList<Meeting>& meetings, int limit) const;
    ToolResult getMeeting(const QJsonObject& arguments, const QList<Meeting>& meetings) const;
    ToolResult searchDictations(const QJsonObject& arguments, int limit) const;

    Sources m_sources;
    // Whether clients hear when the tool list changes: over standard output they do; over HTTP,
    // which carries no stream to the client, they do not.
    bool m_notifiesToolChanges = false;
    std::atomic<bool> m_initialized{false};
    // Set by "initialize" while a tool may be reading it: over HTTP tools run off the loop.
    mutable std::mutex m_nameLock;
    QString m_clientName = defaultClientName;
};

} // namespace talvoren

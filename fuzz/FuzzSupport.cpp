/*
 * Gives the fuzz targets a registry of entry points, a private Qt environment, a scratch folder,
 * an in-memory secret store and a loopback HTTP server. The registry fills during static
 * initialisation, and prepare() has to run before the first input. For network code, Reply::from()
 * turns input bytes into an answer, setReply() installs it, and the server's own thread sends it
 * while the caller can turn the Qt event loop in waitFor(). The folder and the server are shared
 * by the whole process, so each use replaces what the last one left.
 */
#include "FuzzSupport.h"

#include "FuzzTarget.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <httplib.h>

#include <mutex>
#include <thread>

namespace talvoren::fuzz {

namespace {

std::vector<Target>& table() {
    // A function-local static is built at first use. Targets register from static initialisers in
    // other source files, whose order is unspecified, so a plain global might not exist yet when
    // add() runs.
    static std::vector<Target> all;
    return all;
}

} // namespace

bool add(const char* name, Entry entry) {
    table().push_back({name, entry});
    return true;
}

const std::vector<Target>& targets() {
    return table();
}

void prepare() {
    // The readers use Qt's file and text classes, some of which want an application object.
    if (QCoreApplication::instance()) return;
    // QCoreApplication keeps references to argc and argv, so both must live as long as it does.
    // The variables are set before it is constructed, so paths looked up later fall inside the
    // temporary home.
    static int argc = 1;
    static char name[] = "talvoren-fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/.local/state")).toLocal8Bit());
    static QCoreApplication app(argc, argv);
}

QString freshFolder() {
    // On a memory file system where there is one: the stores flush every write to the disk, which
    // would otherwise set the pace.
    static QTemporaryDir root(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                  ? QStringLiteral("/dev/shm/talvoren-fuzz-XXXXXX")
                                  : QDir::tempPath() + QStringLiteral("/talvoren-fuzz-XXXXXX"));
    // The path is the same on every call, so a new call deletes the files of the folder returned
    // before.
    const QString path = root.path() + QStringLiteral("/input");
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

void plant(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write(content);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

Reply Reply::from(const std::uint8_t* data, std::size_t size) {
    static const int statuses[] = {200, 200, 200, 201, 204, 400, 401, 403,
                                   404, 409, 413, 422, 429, 500, 502, 503};
    static const char* const types[] = {"application/json",
                                        "application/json; charset=utf-8",
                                        "text/html",
                                        "text/plain",
                                        "application/octet-stream",
                                        "text/event-stream",
                                        "application/problem+json",
                                        ""};
    static const char* const retries[] = {nullptr,
                                          "0",
                                          "1",
                                          "2.5",
                                          "120",
                                          "86400",
                                          "-1",
                                          "soon",
                                          "Wed, 21 Oct 2015 07:28:00 GMT",
                                          "99999999999999999999"};
    Reply reply;
    // A byte beyond the end of the input counts as index 0, so empty input gives status 200, JSON,
    // no Retry-After and an empty body. Bytes 20, 10, 13 give 20 % 16 = 4 (204), 10 % 8 = 2
    // (text/html) and 13 % 10 = 3 ("2.5").
    const auto pick = [&](std::size_t at, std::size_t count) { return at < size ? data[at] % count : 0; };
    reply.status = statuses[pick(0, std::size(statuses))];
    reply.contentType = types[pick(1, std::size(types))];
    if (const char* retry = retries[pick(2, std::size(retries))])
        reply.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", retry));
    if (size > 3) reply.body = bytes(data + 3, size - 3);
    return reply;
}

std::optional<QString> MemorySecrets::read(const QString& service, const QString& account) const {
    // The null character between the two parts keeps pairs such as "ab" + "c" and "a" + "bc" from
    // sharing a key.
    const auto it = m_secrets.find(service + QChar(0) + account);
    if (it == m_secrets.end()) return std::nullopt;
    return *it;
}

SecretStore::WriteResult MemorySecrets::write(const QString& service, const QString& account,
                                              const QString& secret) {
    // Writing an empty secret deletes the entry, so a later read gives nullopt rather than an
    // empty string.
    if (secret.isEmpty())
        m_secrets.remove(service + QChar(0) + account);
    else
        m_secrets.insert(service + QChar(0) + account, secret);
    return WriteResult::ok;
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so one that already holds succeeds even with ms
    // at 0, and one met during the last turn still counts.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The lock guards status, contentType, body and headers, which the fuzzing thread writes and the
// server's threads read. The port needs no lock: it is set before the serving thread starts.
struct ReplyServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex lock;
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

ReplyServer& ReplyServer::shared() {
    // Never destroyed: its thread serves until the process ends.
    static ReplyServer* const server = new ReplyServer;
    return *server;
}

ReplyServer::ReplyServer() : m_impl(new Impl) {
    // Holding the lock for the whole answer keeps status, headers and body from the same reply.
    auto answer = [impl = m_impl](const httplib::Request&, httplib::Response& response) {
        std::lock_guard guard(impl->lock);
        response.status = impl->status;
        for (const auto& [name, value] : impl->headers)
            response.set_header(name, value);
        response.set_content(impl->body, impl->contentType);
    };
    // Small writes would otherwise wait out the peer's delayed acknowledgement, 40 ms an answer.
    m_impl->server.set_tcp_nodelay(true);
    m_impl->server.Get(".*", answer);
    m_impl->server.Post(".*", answer);
    m_impl->server.Put(".*", answer);
    m_impl->server.Delete(".*", answer);
    // Binding comes before the thread starts, so the port the system picked is known by the time
    // baseURL() or origin() needs it.
    m_impl->port = m_impl->server.bind_to_any_port("127.0.0.1");
    m_impl->thread = std::thread([impl = m_impl] { impl->server.listen_after_bind(); });
    m_impl->thread.detach();
    // Waiting here means shared() returns only once the server reports that it is running.
    while (!m_impl->server.is_running())
        std::this_thread::yield();
}

QString ReplyServer::baseURL() const {
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_impl->port);
}

QString ReplyServer::origin() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_impl->port);
}

void ReplyServer::setReply(int status, const QByteArray& contentType, const QByteArray& body) {
    // The empty header list also clears a Retry-After left by an earlier reply.
    setReply(Reply{status, contentType, {}, body});
}

void ReplyServer::setReply(const Reply& reply) {
    std::lock_guard guard(m_impl->lock);
    m_impl->status = reply.status;
    m_impl->contentType = reply.contentType.toStdString();
    m_impl->body = reply.body.toStdString();
    m_impl->headers.clear();
    for (const auto& [name, value] : reply.headers)
        m_impl->headers.emplace_back(name.toStdString(), value.toStdString());
}

} // namespace talvoren::fuzz

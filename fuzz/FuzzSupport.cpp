#include "FuzzSupport.h"

#include "FuzzTarget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <httplib.h>

#include <mutex>
#include <thread>

namespace talvoren::fuzz {

namespace {

std::vector<Target>& table() {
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
    static QTemporaryDir root;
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

struct ReplyServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex lock;
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
};

ReplyServer& ReplyServer::shared() {
    // Never destroyed: its thread serves until the process ends.
    static ReplyServer* const server = new ReplyServer;
    return *server;
}

ReplyServer::ReplyServer() : m_impl(new Impl) {
    auto answer = [impl = m_impl](const httplib::Request&, httplib::Response& response) {
        std::lock_guard guard(impl->lock);
        response.status = impl->status;
        response.set_content(impl->body, impl->contentType);
    };
    // Small writes would otherwise wait out the peer's delayed acknowledgement, 40 ms an answer.
    m_impl->server.set_tcp_nodelay(true);
    m_impl->server.Get(".*", answer);
    m_impl->server.Post(".*", answer);
    m_impl->port = m_impl->server.bind_to_any_port("127.0.0.1");
    m_impl->thread = std::thread([impl = m_impl] { impl->server.listen_after_bind(); });
    m_impl->thread.detach();
    while (!m_impl->server.is_running())
        std::this_thread::yield();
}

QString ReplyServer::baseURL() const {
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_impl->port);
}

void ReplyServer::setReply(int status, const QByteArray& contentType, const QByteArray& body) {
    std::lock_guard guard(m_impl->lock);
    m_impl->status = status;
    m_impl->contentType = contentType.toStdString();
    m_impl->body = body.toStdString();
}

} // namespace talvoren::fuzz

#include "platform/SingleInstance.h"

#include "platform/Folders.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvoren {

namespace {

constexpr int maxMessage = 64 * 1024;

QPointer<SingleInstance> listener;

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), m_path(std::move(socketPath)) {
    if (m_path.isEmpty()) {
        const QString folder = Folders::privateTemp();
        if (!folder.isEmpty()) m_path = folder + QStringLiteral("/talvoren.sock");
    }
}

SingleInstance::~SingleInstance() {
    unlock();
}

bool SingleInstance::lock() {
    if (m_lock >= 0) return true;
    // Beside the socket, in the same private folder; not inherited by the programs we start, or
    // a copy started from us would keep it after we quit.
    const QByteArray path = QFile::encodeName(m_path + QStringLiteral(".lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // The user's alone, whoever made the file first.
    if (::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return false;
    }
    m_lock = fd;
    return true;
}

void SingleInstance::unlock() {
    if (m_lock < 0) return;
    ::close(m_lock);
    m_lock = -1;
}

bool SingleInstance::samePeerUser(qintptr socketDescriptor) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == getuid();
}

SingleInstance::HandOver SingleInstance::claim(const QStringList& links, int timeoutMs) {
    const HandOver first = handOver(links, timeoutMs);
    if (first != HandOver::noneRunning || m_path.isEmpty()) return first;
    if (!lock()) {
        // Another copy holds the lock: it is the app, still starting, and gets the launch once it
        // listens. However long that takes, this one never runs beside it.
        const HandOver later = handOver(links, timeoutMs, true);
        return later == HandOver::noneRunning ? HandOver::refused : later;
    }
    if (listen()) return HandOver::noneRunning;
    // A copy from before the lock answered the probe; or the socket cannot be had at all, and the
    // app runs without it as it always could.
    return handOver(links, timeoutMs);
}

SingleInstance::HandOver SingleInstance::handOver(const QStringList& links, int timeoutMs,
                                                  bool waitForListener) const {
    if (m_path.isEmpty()) return HandOver::noneRunning;
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (waitForListener) {
        const QDeadlineTimer deadline(timeoutMs);
        while (!socket.waitForConnected(qMax(0, int(deadline.remainingTime()))) && !deadline.hasExpired()) {
            QThread::msleep(20);
            socket.connectToServer(m_path);
        }
    }
    if (socket.state() != QLocalSocket::ConnectedState && !socket.waitForConnected(timeoutMs))
        return HandOver::noneRunning;
    // The listener must be ours too: a socket left by another user is not trusted with links.
    if (!samePeerUser(socket.socketDescriptor())) return HandOver::noneRunning;
    QByteArray message;
    QDataStream body(&message, QIODevice::WriteOnly);
    body << links;
    QByteArray framed;
    QDataStream frame(&framed, QIODevice::WriteOnly);
    frame << quint32(message.size());
    // What the running copy would refuse unread is not sent at all.
    if (message.size() > maxMessage) return HandOver::refused;
    socket.write(framed + message);
    if (!socket.waitForBytesWritten(timeoutMs)) return HandOver::refused;
    // The running app answers once it has the links.
    return socket.waitForReadyRead(timeoutMs) && socket.read(1) == "1" ? HandOver::taken : HandOver::refused;
}

bool SingleInstance::listen() {
    if (m_path.isEmpty()) return false;
    // The one copy is the one holding the lock, for its whole life: two copies started at the
    // same instant can both find no one listening, but only one gets it.
    if (!lock()) return false;
    // Listening replaces the socket file, so a live instance is asked first; a file with no one
    // behind it is left from a crash and is taken over.
    QLocalSocket probe;
    probe.connectToServer(m_path);
    if (probe.waitForConnected(500)) {
        unlock();
        return false;
    }
    QLocalServer::removeServer(m_path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_path)) {
        delete server;
        unlock();
        return false;
    }
    m_server = server;
    listener = this;
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::release() {
    if (m_server) {
        m_server->close();
        delete m_server.data();
    }
    unlock();
    if (listener == this) listener = nullptr;
}

bool SingleInstance::relaunch(const QString& program, const QStringList& arguments, QString* error) {
    const bool wasListening = !m_server.isNull();
    release();
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (process.startDetached()) return true;
    if (error) *error = process.errorString();
    if (wasListening) listen();
    return false;
}

SingleInstance* SingleInstance::listening() {
    return listener;
}

SingleInstance::Frame SingleInstance::readFrame(const QByteArray& received) {
    if (received.size() < 4) return {};
    quint32 size = 0;
    QDataStream header(received.left(4));
    header >> size;
    if (size > maxMessage) return {Frame::Kind::refused, {}, 0};
    if (received.size() < 4 + qint64(size)) return {};
    // The list as QDataStream writes it, a count and then each text's byte length and bytes, read
    // against what came: a count or a length past the message would have the reader set aside
    // gigabytes before it found out.
    const QByteArray message = received.mid(4, qsizetype(size));
    QDataStream in(message);
    quint32 count = 0;
    in >> count;
    const Frame refused{Frame::Kind::refused, {}, 0};
    if (in.status() != QDataStream::Ok || count > quint32(message.size() / 4)) return refused;
    QStringList links;
    for (quint32 i = 0; i < count; ++i) {
        const qint64 left = message.size() - in.device()->pos();
        quint32 bytes = 0;
        if (left < 4) return refused;
        QDataStream(message.mid(qsizetype(in.device()->pos()), 4)) >> bytes;
        // 0xffffffff stands for a null text.
        if (bytes != 0xffffffff && qint64(bytes) > left - 4) return refused;
        QString link;
        in >> link;
        if (in.status() != QDataStream::Ok) return refused;
        links << link;
    }
    return {Frame::Kind::links, links, 4 + qint64(size)};
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!samePeerUser(socket->socketDescriptor())) {
            qWarning("talvoren: refused a hand-over from another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const Frame frame = readFrame(socket->peek(4 + qint64(maxMessage)));
            if (frame.kind == Frame::Kind::incomplete) return;
            if (frame.kind == Frame::Kind::refused) {
                socket->abort();
                return;
            }
            socket->read(frame.bytes);
            const QStringList links = frame.links;
            socket->write("1");
            socket->flush();
            // Handled once this read handler has returned: what the links open may run a nested
            // event loop (an alert), in which the copy that handed them over disconnects and its
            // socket is freed.
            QMetaObject::invokeMethod(
                this, [this, links] { Q_EMIT activated(links); }, Qt::QueuedConnection);
        });
    }
}

} // namespace talvoren

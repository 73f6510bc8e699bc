#include "platform/SingleInstance.h"

#include "platform/Folders.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvoren {

namespace {

constexpr int maxMessage = 64 * 1024;

QPointer<SingleInstance> listener;

// The state letter of a process in /proc; none once it is gone.
std::optional<char> processState(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name, in parentheses, may hold anything.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size()) return std::nullopt;
    return line.at(close + 2);
}

bool isStopped(char state) {
    return state == 'T' || state == 't';
}

// Alive, and neither stopped nor ended and waiting to be reaped: it will answer, however late.
bool runs(pid_t pid) {
    const std::optional<char> state = processState(pid);
    return state && !isStopped(*state) && *state != 'Z' && *state != 'X';
}

pid_t peerProcess(qintptr socketDescriptor) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return 0;
    return credentials.pid;
}

int remaining(const QDeadlineTimer& deadline, int slice) {
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, slice));
}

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
    // Who holds it, for a copy that waits for this one: only one seen stopped is not waited for,
    // so a copy that cannot say so is waited for as one that runs.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    [[maybe_unused]] const bool said =
        ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) == pid.size();
    m_lock = fd;
    return true;
}

bool SingleInstance::holderStopped() const {
    QFile file(m_path + QStringLiteral(".lock"));
    if (!file.open(QIODevice::ReadOnly)) return false;
    bool ok = false;
    const pid_t pid = pid_t(file.read(32).trimmed().toLongLong(&ok));
    if (!ok) return false;
    const std::optional<char> state = processState(pid);
    return state && isStopped(*state);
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

SingleInstance::HandOver SingleInstance::claim(const QStringList& links, int patienceMs) {
    if (m_path.isEmpty()) return HandOver::noneRunning;
    const QDeadlineTimer deadline(patienceMs);
    for (;;) {
        switch (deliver(links, deadline)) {
        case Delivery::taken:
            return HandOver::taken;
        case Delivery::tooLarge:
        case Delivery::unanswered:
            return HandOver::refused;
        case Delivery::noListener:
        case Delivery::gone: // it ended while this one waited: this one may be the app now
            break;
        }
        if (lock()) {
            if (listen()) return HandOver::noneRunning;
            // A copy from before the lock answered the probe; or the socket cannot be had at all,
            // and the app runs without it as it always could.
            const Delivery later = deliver(links, deadline);
            if (later == Delivery::taken) return HandOver::taken;
            return later == Delivery::noListener || later == Delivery::gone ? HandOver::noneRunning
                                                                            : HandOver::refused;
        }
        // Another copy holds the lock: it is the app, still starting, and gets the launch once it
        // listens. While it runs this one waits, and never runs beside it.
        if (holderStopped() || deadline.hasExpired()) return HandOver::refused;
        QThread::msleep(20);
    }
}

SingleInstance::HandOver SingleInstance::handOver(const QStringList& links, int timeoutMs) const {
    switch (deliver(links, QDeadlineTimer(timeoutMs))) {
    case Delivery::taken:
        return HandOver::taken;
    case Delivery::noListener:
        return HandOver::noneRunning;
    case Delivery::tooLarge:
    case Delivery::gone:
    case Delivery::unanswered:
        break;
    }
    return HandOver::refused;
}

SingleInstance::Delivery SingleInstance::deliver(const QStringList& links,
                                                 const QDeadlineTimer& deadline) const {
    if (m_path.isEmpty()) return Delivery::noListener;
    QByteArray message;
    QDataStream body(&message, QIODevice::WriteOnly);
    body << links;
    QLocalSocket socket;
    socket.connectToServer(m_path);
    // At once, unless the copy's queue of connections is full: then until it takes this one.
    while (socket.state() == QLocalSocket::ConnectingState &&
           !socket.waitForConnected(remaining(deadline, 100)) && !deadline.hasExpired()) {
    }
    if (socket.state() != QLocalSocket::ConnectedState)
        return socket.state() == QLocalSocket::ConnectingState ? Delivery::unanswered : Delivery::noListener;
    // The listener must be ours too: a socket left by another user is not trusted with links.
    if (!samePeerUser(socket.socketDescriptor())) return Delivery::noListener;
    // What the running copy would refuse unread is not sent at all.
    if (message.size() > maxMessage) return Delivery::tooLarge;
    const pid_t peer = peerProcess(socket.socketDescriptor());
    QByteArray framed;
    QDataStream frame(&framed, QIODevice::WriteOnly);
    frame << quint32(message.size());
    socket.write(framed + message);
    // The running app answers once it has the links, which on a busy machine may take long: it is
    // waited for while its process runs.
    for (;;) {
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(remaining(deadline, 100));
        else if (socket.waitForReadyRead(remaining(deadline, 100)))
            return socket.read(1) == "1" ? Delivery::taken : Delivery::unanswered;
        // Closed without an answer: it is quitting, and this one may be the app once it has.
        if (socket.state() != QLocalSocket::ConnectedState) return Delivery::gone;
        if (peer > 0 && !runs(peer)) return processState(peer) ? Delivery::unanswered : Delivery::gone;
        if (deadline.hasExpired()) return Delivery::unanswered;
    }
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

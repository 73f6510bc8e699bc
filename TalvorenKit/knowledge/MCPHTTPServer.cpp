#include "knowledge/MCPHTTP.h"

#include "knowledge/MCPServer.h"
#include "knowledge/MCPToolQueue.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace talvoren::MCPHTTP {

namespace {

using Clock = std::chrono::steady_clock;
// How often the readers' progress is looked at while room is wanted.
constexpr std::chrono::milliseconds roomLook{100};

struct Connection {
    // `building`: its answer is being made off the loop.
    enum class State { reading, building, writing, draining };
    // Told apart from a later connection that gets the same descriptor.
    quint64 id = 0;
    State state = State::reading;
    QString address; // the peer's
    QByteArray received;
    QByteArray pending;
    qsizetype sent = 0;
    // Whether the head has been looked at on its own, before the body came.
    bool headChecked = false;
    // Whether a client that closed its sending side while its answer was being made was asked if
    // it still reads.
    bool asked = false;
    // A chunked body: the head, where in `received` the next chunk begins (what came before
    // it is dropped), the body so far and the bytes the body took on the wire.
    std::optional<Request> chunkedHead;
    qsizetype chunkAt = 0;
    QByteArray decoded;
    qsizetype chunkedBytes = 0;
    qsizetype headBytes = 0;
    // Whether the client may still have bytes on the way: then the connection reads them before
    // it closes, since closing over unread bytes would reset it and could lose the answer.
    bool mayHaveMore = true;
    uint32_t watched = 0; // the events asked of epoll; 0 while outside its set
    Clock::time_point accepted = Clock::now();
    // When the answer was ready.
    Clock::time_point answered;
    // While the answer is sent: the bytes the client's end had taken at the last look, and when
    // they last grew. A client whose count stands still has stopped reading.
    quint64 acked = 0;
    Clock::time_point moved;
    // When the connection is closed whatever it does: set by the state, never moved by its bytes.
    Clock::time_point deadline;
};

QString addressText(const sockaddr_storage& peer) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = peer.ss_family == AF_INET6
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(peer).sin_addr);
    return ::inet_ntop(peer.ss_family, raw, text, sizeof(text)) ? QString::fromLatin1(text) : QString();
}

Response busy() {
    return {503,
            {{"Content-Type", "text/plain; charset=utf-8"}, {"Retry-After", "1"}},
            "Busy with other tool calls. Try again in a moment."};
}

// The bytes of this connection's stream that the client's end has taken, as its system counts
// them: they grow as the client reads, and stand still once it stops and its buffers are full.
quint64 bytesAcked(int fd) {
    tcp_info info{};
    socklen_t length = sizeof(info);
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
    return info.tcpi_bytes_acked;
}

QString describeErrno(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

void printLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

struct Server::Impl {
    MCPServer& mcp;
    QString token;
    Options options;
    int listener = -1;
    int epoll = -1;
    int wake = -1;
    const uid_t user = ::geteuid();
    // The listener's own address when it is one address (not a wildcard): every connection's
    // local end.
    sockaddr_storage local{};
    bool accepting = false;
    // accept() ran out of descriptors; no new connection until one closes.
    bool starved = false;
    std::atomic<bool> stopping{false};
    std::unordered_map<int, Connection> connections;
    quint64 nextId = 1;
    // Requests that call tools, answered off the loop.
    std::unique_ptr<MCPToolQueue> tools;
    // The bytes of answers not yet sent, for all connections together.
    qsizetype held = 0;
    // When the readers' progress was last looked at, while room is wanted.
    Clock::time_point looked;

    Impl(MCPServer& server, QString secret, Options opts)
        : mcp(server), token(std::move(secret)), options(opts) {
        epoll = ::epoll_create1(EPOLL_CLOEXEC);
        wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = wake;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &event);
        tools =
            std::make_unique<MCPToolQueue>(mcp, options.toolWorkers, options.maxPendingTools,
                                           options.maxBufferedBytes, [this] { ::eventfd_write(wake, 1); });
    }

    ~Impl() {
        tools.reset();
        for (const auto& [fd, connection] : connections)
            ::close(fd);
        if (listener >= 0) ::close(listener);
        ::close(wake);
        ::close(epoll);
    }

    void watch(int fd, uint32_t events, int operation) {
        epoll_event event{};
        event.events = events;
        event.data.fd = fd;
        ::epoll_ctl(epoll, operation, fd, &event);
    }

    // Answers at once what is quick; a request that calls a tool waits for the workers, and the
    // loop goes on with the other connections.
    void dispatch(int fd, Connection& connection, Request request) {
        if (auto refused = refuseHead(request, token)) return answer(fd, connection, *refused);
        if (!mayTakeLong(request.body)) return answer(fd, connection, respond(request, token, mcp));
        const auto session = request.headers.find(QStringLiteral("mcp-session-id"));
        const MCPToolQueue::Client client{connection.address,
                                          session == request.headers.end() ? QString() : session->second};
        std::vector<MCPToolQueue::Ticket> putOut;
        if (!tools->submit({fd, connection.id}, client,
                           BodyAnswer(std::move(request.body), protocolVersion(request)), putOut))
            return answer(fd, connection, busy());
        connection.state = Connection::State::building;
        connection.received.clear();
        connection.deadline = Clock::now() + options.toolDeadline;
        // Only the client's leaving is looked for until the answer is made.
        want(fd, connection, EPOLLRDHUP | EPOLLET);
        for (const MCPToolQueue::Ticket& ticket : putOut)
            if (Connection* other = waiting(ticket)) answer(ticket.fd, *other, busy());
    }

    // A client that leaves before its answer is made takes its request with it. One that only
    // closed its sending side may still be reading: it is sent an interim answer, which every
    // HTTP/1.1 client reads past, and a client that has gone answers that with a reset.
    void stillThere(int fd, uint32_t events) {
        Connection& connection = connections.at(fd);
        if (events & (EPOLLHUP | EPOLLERR)) return close(fd);
        if (!(events & EPOLLRDHUP) || connection.asked) return;
        connection.asked = true;
        static constexpr char interim[] = "HTTP/1.1 100 Continue\r\n\r\n";
        int error = 0;
        socklen_t length = sizeof(error);
        // On loopback the reset has come back already; from farther away it comes as an event.
        if (::send(fd, interim, sizeof(interim) - 1, MSG_NOSIGNAL | MSG_DONTWAIT) != sizeof(interim) - 1 ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            close(fd);
    }

    // The connection of a ticket while it still waits for its answer.
    Connection* waiting(const MCPToolQueue::Ticket& ticket) {
        const auto it = connections.find(ticket.fd);
        if (it == connections.end() || it->second.id != ticket.id ||
            it->second.state != Connection::State::building)
            return nullptr;
        return &it->second;
    }

    // The answers the workers have made, to connections still waiting for them.
    void takeAnswers() {
        for (MCPToolQueue::Done& done : tools->takeDone())
            if (Connection* connection = waiting(done.ticket))
                answer(done.ticket.fd, *connection, done.response);
    }

    void want(int fd, Connection& connection, uint32_t events) {
        if (connection.watched == events) return;
        watch(fd, events, connection.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD);
        connection.watched = events;
    }

    void setAccepting(bool on) {
        if (on == accepting || listener < 0) return;
        // Set aside only when descriptors run out: further clients wait in the backlog until one
        // closes.
        watch(listener, EPOLLIN, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL);
        accepting = on;
    }

    // Connections of every state together; what keeps descriptors from running out.
    int connectionCap() const { return std::max(options.maxConnections, 1) * 4; }

    void acceptAll() {
        // A round answers at most this many new clients before the loop looks at the others again:
        // under a steady stream of them, waiting connections, deadlines and stop() still come round.
        constexpr int perRound = 32;
        for (int round = 0; round < perRound && freeSlot(); ++round) {
            sockaddr_storage peer{};
            socklen_t length = sizeof(peer);
            const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // Out of descriptors: the listener would wake the loop for good; it rests until a
                // connection closes.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    starved = true;
                    setAccepting(false);
                }
                break;
            }
            Connection& connection = connections[fd];
            connection.id = nextId++;
            connection.address = addressText(peer);
            connection.deadline = connection.accepted + options.requestDeadline;
            if (options.checkPeer && token.isEmpty()) {
                const auto owner = local.ss_family != AF_UNSPEC ? peerOwner(peer, local) : peerOwner(fd);
                // Another user's program is answered before it can send anything.
                if (!owner || *owner != user) {
                    answer(fd, connection, otherUser());
                    continue;
                }
            }
            // The request has usually arrived with the connection: it is answered at once, and the
            // connection never enters the epoll set.
            readable(fd, connection);
            const auto it = connections.find(fd);
            if (it != connections.end() && it->second.state == Connection::State::reading) makeRoom(fd);
        }
        setAccepting(!starved && roomPossible());
    }

    bool roomPossible() const {
        return int(connections.size()) < connectionCap() ||
               std::any_of(connections.begin(), connections.end(), [](const auto& entry) {
                   return entry.second.state == Connection::State::draining;
               });
    }

    // Whether a new connection may be taken. At the cap, one that has its answer and only waits for
    // its client to stop sending goes first, the one nearest its end.
    bool freeSlot() {
        if (int(connections.size()) < connectionCap()) return true;
        int nearest = -1;
        Clock::time_point end = Clock::time_point::max();
        for (const auto& [fd, connection] : connections)
            if (connection.state == Connection::State::draining && connection.deadline < end) {
                end = connection.deadline;
                nearest = fd;
            }
        if (nearest < 0) return false;
        close(nearest);
        return true;
    }

    // Past the limit of connections still reading, the one reading longest makes way for the
    // newcomer `fd`: slow clients cannot keep others out, and each has had its chance.
    void makeRoom(int fd) {
        int reading = 0;
        for (const auto& [other, connection] : connections)
            reading += connection.state == Connection::State::reading;
        while (reading > std::max(options.maxConnections, 1)) {
            int oldest = -1;
            Clock::time_point since = Clock::time_point::max();
            for (const auto& [other, connection] : connections)
                if (other != fd && connection.state == Connection::State::reading &&
                    connection.accepted < since) {
                    since = connection.accepted;
                    oldest = other;
                }
            if (oldest < 0) return;
            close(oldest);
            --reading;
        }
    }

    void close(int fd) {
        if (const auto it = connections.find(fd); it != connections.end()) {
            // What it waits for is not made for nobody.
            if (it->second.state == Connection::State::building) tools->cancel(it->second.id);
            if (it->second.state == Connection::State::writing) {
                held -= it->second.pending.size() - it->second.sent;
                tools->setHeld(held);
            }
        }
        // Closing the only descriptor of a socket also takes it out of the epoll set.
        ::close(fd);
        connections.erase(fd);
        starved = false;
        setAccepting(roomPossible());
    }

    void answer(int fd, Connection& connection, const Response& response) {
        connection.pending = serialize(response);
        connection.received.clear();
        connection.state = Connection::State::writing;
        connection.answered = Clock::now();
        connection.deadline = connection.answered + options.answerDeadline;
        connection.moved = connection.answered;
        connection.acked = bytesAcked(fd);
        held += connection.pending.size();
        flush(fd, connection);
        if (connections.count(fd) && held > options.maxBufferedBytes) makeRoomForAnswers(fd);
    }

    // Whether answers held for clients keep the budget from what is asked of it: past it, or a
    // request waits for room.
    bool pressed() { return held > options.maxBufferedBytes || tools->wantsRoom(); }

    // Room for answers: a connection whose client has stopped reading its answer (its system
    // has taken nothing of it for a while) is closed, the one stopped longest first; one that
    // reads, however slowly, never is. Until the budget holds, and while a request waits for
    // room, one at a time: the queue looks again once it is gone.
    void makeRoomForAnswers(int keep = -1) {
        const auto now = Clock::now();
        looked = now;
        for (bool first = true; held > options.maxBufferedBytes || (first && tools->wantsRoom());
             first = false) {
            int stalest = -1;
            Clock::time_point since = Clock::time_point::max();
            for (auto& [fd, connection] : connections) {
                if (fd == keep || connection.state != Connection::State::writing) continue;
                if (const quint64 acked = bytesAcked(fd); acked != connection.acked) {
                    connection.acked = acked;
                    connection.moved = now;
                }
                if (now - connection.moved >= options.stalledAfter && connection.moved < since) {
                    since = connection.moved;
                    stalest = fd;
                }
            }
            if (stalest < 0) return;
            close(stalest);
        }
    }

    void flush(int fd, Connection& connection) {
        while (connection.sent < connection.pending.size()) {
            // Held back until the end of the answer, so that the closing FIN travels with its
            // last bytes: one segment and one wake-up of the client instead of two.
            const ssize_t n =
                ::send(fd, connection.pending.constData() + connection.sent,
                       size_t(connection.pending.size() - connection.sent), MSG_NOSIGNAL | MSG_MORE);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                tools->setHeld(held);
                want(fd, connection, EPOLLOUT);
                return;
            }
            if (n <= 0) {
                tools->setHeld(held);
                return close(fd);
            }
            connection.sent += n;
            connection.moved = Clock::now();
            held -= n;
            // What was sent is let go, so that an answer sent slowly holds only what is left
            // of it; copied once past a megabyte and half of it, so each byte at most twice.
            if (connection.sent > 1'000'000 && connection.sent * 2 > connection.pending.size()) {
                connection.pending = connection.pending.sliced(connection.sent);
                connection.sent = 0;
            }
        }
        tools->setHeld(held);
        // Sent: no more answers on this connection.
        if (!connection.mayHaveMore) return close(fd);
        // What the client still sends is read and dropped.
        ::shutdown(fd, SHUT_WR);
        connection.pending.clear();
        connection.state = Connection::State::draining;
        connection.deadline = Clock::now() + options.drainTime;
        want(fd, connection, EPOLLIN);
        // It can make way for a newcomer now.
        if (!starved) setAccepting(true);
    }

    void readable(int fd, Connection& connection) {
        char buffer[readChunkBytes];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return want(fd, connection, EPOLLIN);
        if (connection.state == Connection::State::draining) {
            if (n <= 0) return close(fd);
            return;
        }
        if (n < 0) return close(fd);
        if (connection.chunkedHead) {
            if (n == 0) return answer(fd, connection, badRequest());
            connection.received.append(buffer, n);
            connection.chunkedBytes += n;
            return readChunks(fd, connection);
        }
        // A request that comes whole in one read is read where it landed.
        const bool first = connection.received.isEmpty();
        if (n > 0 && !first) connection.received.append(buffer, n);
        const QByteArray bytes = first ? QByteArray::fromRawData(buffer, n) : connection.received;
        const Parsed parsed = parse(bytes);
        if (parsed.kind == Parsed::Kind::incomplete && n > 0) {
            if (first) connection.received = QByteArray(buffer, n);
            // What the head alone decides (a missing token above all) is answered before the body
            // comes, so a refused client holds nothing while it sends.
            if (!connection.headChecked) {
                const Parsed head = parseHead(connection.received);
                if (head.kind == Parsed::Kind::request) {
                    connection.headChecked = true;
                    if (const auto refused = refuseHead(head.request, token))
                        return answer(fd, connection, *refused);
                    // The client waits to hear that its body is wanted before it sends it.
                    if (expectsContinue(head.request)) {
                        static constexpr char proceed[] = "HTTP/1.1 100 Continue\r\n\r\n";
                        (void)::send(fd, proceed, sizeof(proceed) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    }
                    if (isChunked(head.request)) {
                        // From here on every byte is decoded once, as it comes.
                        const qsizetype bodyAt = connection.received.indexOf("\r\n\r\n") + 4;
                        connection.chunkedHead = head.request;
                        connection.chunkAt = bodyAt;
                        connection.headBytes = bodyAt;
                        connection.chunkedBytes = connection.received.size() - bodyAt;
                        return readChunks(fd, connection);
                    }
                }
            }
            return want(fd, connection, EPOLLIN);
        }
        if (parsed.kind == Parsed::Kind::tooLarge) return answer(fd, connection, tooLarge());
        if (parsed.kind == Parsed::Kind::request) {
            // Exactly the request, and the read left nothing behind: the connection may close
            // as soon as the answer is out.
            const qsizetype used = bytes.indexOf("\r\n\r\n") + 4 + parsed.request.body.size();
            connection.mayHaveMore = n == qsizetype(sizeof(buffer)) || bytes.size() != used;
            return dispatch(fd, connection, parsed.request);
        }
        // Bad, or the peer stopped before the request was whole.
        answer(fd, connection, badRequest());
    }

    void readChunks(int fd, Connection& connection) {
        const Request& head = *connection.chunkedHead;
        const Parsed::Kind kind =
            connection.chunkedBytes > maxChunkedBytes
                ? Parsed::Kind::tooLarge
                : decodeChunks(connection.received, connection.chunkAt, connection.decoded,
                               maxRequestBytes - connection.headBytes);
        if (kind == Parsed::Kind::incomplete) {
            // What was decoded is not kept twice.
            connection.received.remove(0, connection.chunkAt);
            connection.chunkAt = 0;
            return want(fd, connection, EPOLLIN);
        }
        if (kind == Parsed::Kind::tooLarge) return answer(fd, connection, tooLarge());
        if (kind == Parsed::Kind::bad) return answer(fd, connection, badRequest());
        Request request = head;
        request.body = std::move(connection.decoded);
        connection.mayHaveMore = true;
        dispatch(fd, connection, std::move(request));
    }

    int nextTimeout() {
        if (connections.empty()) return -1;
        auto soonest = Clock::time_point::max();
        for (const auto& [fd, connection] : connections)
            soonest = std::min(soonest, connection.deadline);
        // While room is wanted the readers are looked at again and again.
        if (pressed()) soonest = std::min(soonest, looked + roomLook);
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count();
        return int(std::clamp<long long>(wait + 1, 0, 60'000));
    }

    void closeExpired() {
        const auto now = Clock::now();
        if (now >= looked + roomLook && pressed()) makeRoomForAnswers();
        std::vector<int> expired;
        for (const auto& [fd, connection] : connections)
            if (now >= connection.deadline) expired.push_back(fd);
        for (const int fd : expired) {
            Connection& connection = connections.at(fd);
            // A client that began a request and did not finish it hears why it was not answered;
            // one that sent nothing at all is only closed.
            if (connection.state == Connection::State::reading &&
                (!connection.received.isEmpty() || connection.chunkedHead)) {
                answer(fd, connection, requestTimeout());
                continue;
            }
            if (connection.state != Connection::State::building) {
                close(fd);
                continue;
            }
            // A request that ran past its time is answered once its running message ends: what
            // ran with its answers, and what had not with an error, so that no client misses what
            // its calls did. One of which nothing ran hears that it may come again.
            if (tools->expire(connection.id))
                connection.deadline = Clock::time_point::max();
            else
                answer(fd, connection, busy());
        }
    }
};

Server::Server(MCPServer& server, QString token, Options options)
    : m_impl(new Impl(server, std::move(token), options)) {}

Server::~Server() {
    delete m_impl;
}

std::optional<QString> Server::listen(const QString& address, quint16 port) {
    const QString host = address == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : address;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (const int status = ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found);
        status != 0)
        return QString::fromLocal8Bit(::gai_strerror(status));
    int error = 0;
    int fd = -1;
    for (addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (candidate->ai_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
        if (::bind(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 && ::listen(fd, 512) == 0) break;
        error = errno;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    if (fd < 0) return describeErrno(error);
    sockaddr_storage bound{};
    socklen_t length = sizeof(bound);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    m_port = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                              : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    m_impl->listener = fd;
    const bool wildcard = bound.ss_family == AF_INET
                              ? reinterpret_cast<sockaddr_in*>(&bound)->sin_addr.s_addr == htonl(INADDR_ANY)
                              : IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<sockaddr_in6*>(&bound)->sin6_addr);
    if (!wildcard) m_impl->local = bound;
    m_impl->setAccepting(true);
    return std::nullopt;
}

void Server::serve() {
    Impl& d = *m_impl;
    epoll_event events[128];
    while (!d.stopping) {
        const int count = ::epoll_wait(d.epoll, events, 128, d.nextTimeout());
        if (count < 0 && errno != EINTR) break;
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            if (fd == d.wake) {
                eventfd_t value = 0;
                ::eventfd_read(d.wake, &value);
                d.takeAnswers();
                continue;
            }
            if (fd == d.listener) {
                d.acceptAll();
                continue;
            }
            const auto it = d.connections.find(fd);
            if (it == d.connections.end()) continue;
            if (it->second.state == Connection::State::building) {
                d.stillThere(fd, events[i].events);
                continue;
            }
            if (it->second.state == Connection::State::writing)
                d.flush(fd, it->second);
            else
                d.readable(fd, it->second);
        }
        d.closeExpired();
    }
}

void Server::stop() {
    m_impl->stopping = true;
    ::eventfd_write(m_impl->wake, 1);
}

int run(quint16 port, const QString& bind, const QString& token, MCPServer& server) {
    if (token.isEmpty() && !isLoopbackName(bind)) {
        printLine(QStringLiteral("error: set TALVOREN_MCP_TOKEN before listening on ") + bind +
                  QStringLiteral("; without a token Talvoren only serves loopback."));
        return 1;
    }
    Server http(server, token);
    if (const auto error = http.listen(bind, port)) {
        printLine(QStringLiteral("error: ") + *error);
        return 1;
    }
    printLine(QStringLiteral("Talvoren MCP over HTTP on http://") + bind + QLatin1Char(':') +
              QString::number(http.port()) + QStringLiteral("/mcp \u00b7 bearer token ") +
              (token.isEmpty() ? QStringLiteral("off (loopback only)") : QStringLiteral("required")));
    http.serve();
    printLine(QStringLiteral("error: the listener stopped"));
    return 1;
}

int runWithArguments(const QStringList& arguments) {
    const auto value = [&arguments](const QString& flag) -> std::optional<QString> {
        const qsizetype at = arguments.indexOf(flag);
        if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
        return arguments.at(at + 1);
    };
    quint16 port = 8765;
    if (const auto text = value(QStringLiteral("--port"))) {
        bool ok = false;
        const uint number = text->toUInt(&ok);
        if (!ok || number > 65535) {
            printLine(QStringLiteral("error: bad port ") + *text);
            return 1;
        }
        port = quint16(number);
    }
    const QString bind = value(QStringLiteral("--bind")).value_or(QStringLiteral("127.0.0.1"));
    const QString token = qEnvironmentVariable("TALVOREN_MCP_TOKEN").trimmed();
    MCPServer server(MCPServer::appSources());
    return run(port, bind, token, server);
}

} // namespace talvoren::MCPHTTP

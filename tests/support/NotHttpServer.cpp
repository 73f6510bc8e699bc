/*
 * Listens on a loopback port the kernel picks and serves it from one thread, which the constructor
 * starts and the destructor joins. Connections are taken one at a time: wait for a request, read
 * once, send the fixed reply, close. The listener is opened before the thread starts and closed
 * after it has ended, so m_stopping is what the two threads share while both run.
 */
#include "support/NotHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace talvoren::testing {

NotHttpServer::NotHttpServer(QByteArray reply) : m_reply(std::move(reply)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port stays zero, so bind picks a free port and getsockname writes it back.
    socklen_t length = sizeof(address);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
        while (!m_stopping) {
            pollfd waiting{m_listener, POLLIN, 0};
            // A short poll lets the destructor end the loop without closing a socket under accept().
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            char request[4096];
            pollfd readable{peer, POLLIN, 0};
            // Closing with unread bytes can reset the connection and lose the reply. A silent peer
            // is answered after 2000 ms.
            if (::poll(&readable, 1, 2000) > 0) (void)::recv(peer, request, sizeof(request), 0);
            (void)::send(peer, m_reply.constData(), size_t(m_reply.size()), MSG_NOSIGNAL);
            ::shutdown(peer, SHUT_RDWR);
            ::close(peer);
        }
    });
}

NotHttpServer::~NotHttpServer() {
    m_stopping = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) ::close(m_listener);
}

QString NotHttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

} // namespace talvoren::testing

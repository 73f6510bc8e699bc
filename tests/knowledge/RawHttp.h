#pragma once

#include "support/WaitFor.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace talvoren::testing {

// A bare TCP client on 127.0.0.1, for HTTP framing that no HTTP library would send.
class RawConnection {
public:
    // A receive buffer of `receiveBytes` (0: the system's) makes a server wait to send. `from`
    // is the loopback address the connection comes from.
    explicit RawConnection(int port, int receiveBytes = 0, in_addr_t from = INADDR_LOOPBACK) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBytes > 0) ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof(receiveBytes));
        if (from != INADDR_LOOPBACK) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            source.sin_addr.s_addr = htonl(from);
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof(source));
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawConnection() {
        if (m_fd >= 0) ::close(m_fd);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_connected; }
    bool send(const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += n;
        }
        return true;
    }
    void finishSending() { ::shutdown(m_fd, SHUT_WR); }
    // Leaves: a read waiting on another thread ends as at the server's close.
    void abandon() { ::shutdown(m_fd, SHUT_RDWR); }
    // What has come, at most `most` bytes, waiting for some; none once the server has closed.
    std::optional<QByteArray> readSome(int most) {
        QByteArray out(most, Qt::Uninitialized);
        const ssize_t n = ::recv(m_fd, out.data(), size_t(most), 0);
        if (n <= 0) return std::nullopt;
        out.truncate(n);
        return out;
    }

    // Everything until the server closes; none when it has not closed by the deadline, which
    // stretches as the server's own deadlines do in a slower build or on a busy machine.
    std::optional<QByteArray> readAll(
        std::chrono::milliseconds deadline = std::chrono::milliseconds(scaled(10'000))) {
        QByteArray out;
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0) return std::nullopt;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (n <= 0) return out;
            out.append(buffer, n);
        }
    }
    // Whether the server has closed the connection (or reset it), looking without waiting longer
    // than `wait`; unread answer bytes are left in place.
    bool closedByServer(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(wait.count())) <= 0) return false;
        char byte = 0;
        return ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }
    // Whether bytes from the server wait to be read, within the deadline; they stay unread.
    bool hasBytes(std::chrono::milliseconds deadline) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(deadline.count())) <= 0) return false;
        char byte = 0;
        return ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }
    // Whether the server has closed without a word, within the deadline.
    bool closedSilently(std::chrono::milliseconds deadline) {
        const auto all = readAll(deadline);
        return all && all->isEmpty();
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// A batch of `count` pings, with the ids 0, 1, 2…
inline QByteArray pings(int count) {
    QByteArray batch = "[";
    for (int i = 0; i < count; ++i)
        batch += (i ? "," : "") + QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(i) +
                 R"(,"method":"ping"})";
    return batch + "]";
}

inline QByteArray post(const QByteArray& body, const QByteArray& extraHeaders = {}) {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

// The status code and body of a raw answer.
struct RawAnswer {
    int status = 0;
    QList<QByteArray> headerLines;
    QByteArray body;

    static RawAnswer from(const QByteArray& bytes) {
        RawAnswer answer;
        const qsizetype blank = bytes.indexOf("\r\n\r\n");
        if (blank < 0) return answer;
        answer.headerLines = bytes.left(blank).split('\n');
        for (QByteArray& line : answer.headerLines)
            line = line.trimmed();
        answer.status = answer.headerLines.value(0).mid(9, 3).toInt();
        answer.headerLines.removeFirst();
        answer.body = bytes.mid(blank + 4);
        return answer;
    }
};

} // namespace talvoren::testing

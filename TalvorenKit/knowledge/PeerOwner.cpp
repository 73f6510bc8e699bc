#include "knowledge/MCPHTTP.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace talvoren::MCPHTTP {

namespace {

// An IPv4 peer reached through an IPv6 socket is matched as the IPv4 address it is.
sockaddr_storage unmapped(const sockaddr_storage& address) {
    if (address.ss_family != AF_INET6) return address;
    const auto* six = reinterpret_cast<const sockaddr_in6*>(&address);
    if (!IN6_IS_ADDR_V4MAPPED(&six->sin6_addr)) return address;
    sockaddr_storage four{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&four);
    v4->sin_family = AF_INET;
    v4->sin_port = six->sin6_port;
    std::memcpy(&v4->sin_addr, six->sin6_addr.s6_addr + 12, 4);
    return four;
}

quint16 portOf(const sockaddr_storage& address) {
    return ntohs(address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in*>(&address)->sin_port
                                              : reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
}

// The table's form of an address and port: the address words as the kernel prints them (each
// 32-bit word of the address in the machine's order, in hex) and the port in hex.
QByteArray tableForm(const sockaddr_storage& address) {
    QByteArray out;
    const auto word = [&](const unsigned char* bytes) {
        quint32 value = 0;
        std::memcpy(&value, bytes, 4);
        out += QByteArray::number(value, 16).toUpper().rightJustified(8, '0');
    };
    if (address.ss_family == AF_INET) {
        word(reinterpret_cast<const unsigned char*>(
            &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr));
    } else {
        const unsigned char* bytes = reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr.s6_addr;
        for (int i = 0; i < 4; ++i)
            word(bytes + 4 * i);
    }
    return out + ':' + QByteArray::number(portOf(address), 16).toUpper().rightJustified(4, '0');
}

// The socket that asks the kernel, one per thread for the thread's life: a server asks once per
// connection, and a socket of its own for every question would cost as much as the question.
class DiagnosticsLink {
public:
    ~DiagnosticsLink() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int fd() {
        if (m_fd < 0) m_fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        return m_fd;
    }
    quint32 nextSequence() { return ++m_sequence; }

private:
    int m_fd = -1;
    quint32 m_sequence = 0;
};

std::optional<uid_t> ownerByDiagnostics(const sockaddr_storage& peer, const sockaddr_storage& local) {
    thread_local DiagnosticsLink diagnostics;
    const int link = diagnostics.fd();
    if (link < 0) return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = diagnostics.nextSequence();
    message.request.sdiag_family = peer.ss_family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    // The socket asked for is the peer's own: its source is the peer, its destination us.
    message.request.id.idiag_sport = htons(portOf(peer));
    message.request.id.idiag_dport = htons(portOf(local));
    if (peer.ss_family == AF_INET) {
        std::memcpy(message.request.id.idiag_src, &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr, 4);
        std::memcpy(message.request.id.idiag_dst, &reinterpret_cast<const sockaddr_in*>(&local)->sin_addr, 4);
    } else {
        std::memcpy(message.request.id.idiag_src, &reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr,
                    16);
        std::memcpy(message.request.id.idiag_dst, &reinterpret_cast<const sockaddr_in6*>(&local)->sin6_addr,
                    16);
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(link, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) !=
        ssize_t(sizeof(message)))
        return std::nullopt;
    // The kernel answers before the send returns; an answer to an earlier question that was never
    // read is skipped.
    for (;;) {
        alignas(nlmsghdr) char buffer[8192];
        const ssize_t length = ::recv(link, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) return std::nullopt;
        auto* header = reinterpret_cast<nlmsghdr*>(buffer);
        if (!NLMSG_OK(header, size_t(length))) return std::nullopt;
        if (header->nlmsg_seq != message.header.nlmsg_seq) continue;
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;
        return static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
    }
}

} // namespace

std::optional<uid_t> ownerInTable(const QByteArray& table, const sockaddr_storage& peer,
                                  const sockaddr_storage& local) {
    const QByteArray wantLocal = tableForm(peer), wantRemote = tableForm(local);
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 8 || fields[1] != wantLocal || fields[2] != wantRemote) continue;
        bool ok = false;
        const uint uid = fields[7].toUInt(&ok);
        if (ok) return uid_t(uid);
    }
    return std::nullopt;
}

std::optional<uid_t> peerOwner(int socket) {
    sockaddr_storage peer{}, local{};
    socklen_t peerLength = sizeof(peer), localLength = sizeof(local);
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
        return std::nullopt;
    return peerOwner(peer, local);
}

std::optional<uid_t> peerOwner(const sockaddr_storage& peerAddress, const sockaddr_storage& localAddress) {
    const sockaddr_storage peer = unmapped(peerAddress);
    const sockaddr_storage local = unmapped(localAddress);
    if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) return std::nullopt;
    // The kernel's socket diagnostics find the one socket at once; the tables list every socket,
    // thousands of closed ones included under load, and serve only where the former is refused.
    if (const auto owner = ownerByDiagnostics(peer, local)) return owner;
    QFile table(QString::fromLatin1(peer.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6"));
    if (!table.open(QIODevice::ReadOnly)) return std::nullopt;
    return ownerInTable(table.readAll(), peer, local);
}

} // namespace talvoren::MCPHTTP

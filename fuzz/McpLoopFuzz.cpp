// The MCP HTTP server's connection loop itself, over real TCP on loopback: a request sent in
// pieces at the input's own cuts, the sending side closed or not, the answer read fast or in
// small bites. A client that has said all it will say always hears a status line.
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "McpFixture.h"

#include "knowledge/MCPHTTP.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace talvoren;

namespace {

MCPHTTP::Server& server() {
    // Never destroyed: its loop serves until the process ends.
    static MCPHTTP::Server* const http = [] {
        MCPHTTP::Options options;
        // Short, so that a request left unfinished costs the fuzzer little.
        options.requestDeadline = std::chrono::milliseconds(200);
        options.drainTime = std::chrono::milliseconds(50);
        options.toolDeadline = std::chrono::milliseconds(2000);
        auto* made = new MCPHTTP::Server(fuzz::mcpServer(), QString(), options);
        if (made->listen(QStringLiteral("127.0.0.1"), 0)) std::abort();
        std::thread([made] { made->serve(); }).detach();
        return made;
    }();
    return *http;
}

// Everything the server sends until it closes, or until the wait is over.
QByteArray answer(int fd, bool slowly) {
    QByteArray out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buffer[65536];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, slowly ? 512 : sizeof(buffer), 0);
        if (n <= 0) break;
        out.append(buffer, n);
    }
    return out;
}

} // namespace

// The first byte: bit 0 closes the sending side at the end, bit 1 reads the answer in small
// bites through a small buffer, bits 2-4 the number of cuts; a byte for each cut says how far
// after the one before it falls. The rest is sent.
TALVOREN_FUZZ_TARGET(mcp_http_loop) {
    if (size < 1) return 0;
    const bool finish = data[0] & 1;
    const bool slowly = data[0] & 2;
    const int cuts = (data[0] >> 2) & 7;
    std::size_t at = 1;
    std::vector<std::size_t> pieces;
    for (int i = 0; i < cuts && at < size; ++i)
        pieces.push_back(data[at++]);
    const QByteArray request = fuzz::bytes(data + at, size - at);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    if (slowly) {
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server().port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) std::abort();
    qsizetype sent = 0;
    for (std::size_t i = 0; i <= pieces.size() && sent < request.size(); ++i) {
        const qsizetype length = i < pieces.size() ? qsizetype(pieces[i]) : request.size() - sent;
        const qsizetype piece = std::min(length, request.size() - sent);
        if (piece > 0 && ::send(fd, request.constData() + sent, size_t(piece), MSG_NOSIGNAL) != piece) break;
        sent += piece;
        // The server reads what has come before the next piece does.
        if (i < pieces.size()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (finish) ::shutdown(fd, SHUT_WR);
    const QByteArray reply = answer(fd, slowly);
    ::close(fd);
    if (finish && sent == request.size() && !reply.startsWith("HTTP/1.1 ")) {
        std::fprintf(stderr, "no status line for a request the client finished: %s\n",
                     reply.left(80).constData());
        std::abort();
    }
    return 0;
}

// Many clients at once against `talvoren --mcp-http`: requests per second and the server's memory,
// how long a small tool call waits while heavy batches are answered, and what a call costs over a
// store of 5,000 meetings.
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "HomeListsData.h"
#include "ProcessCost.h"
#include "knowledge/RawHttp.h"
#include "support/PrivateHome.h"
#include "support/RealLengthMeetings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using talvoren::bench::cpuSeconds;

// One tools/list exchange on a fresh connection; false when it did not come back whole.
bool toolsList(int port, const QByteArray& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
              ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
    char buffer[16384];
    qsizetype total = 0;
    bool status200 = false;
    while (ok) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        if (total == 0) status200 = n >= 12 && std::memcmp(buffer, "HTTP/1.1 200", 12) == 0;
        total += n;
    }
    ::close(fd);
    return ok && status200;
}

qint64 statusKilobytes(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

void load(benchmark::State& state, int port, qint64 pid);

// The server to load: `talvoren --mcp-http` started here, or, for a comparison, another MCP
// server already listening on 127.0.0.1 at TALVOREN_BENCH_PORT with process id TALVOREN_BENCH_PID.
void BM_MCPHTTPThirtyTwoClients(benchmark::State& state) {
    if (qEnvironmentVariableIsSet("TALVOREN_BENCH_PORT"))
        return load(state, qEnvironmentVariableIntValue("TALVOREN_BENCH_PORT"),
                    qEnvironmentVariable("TALVOREN_BENCH_PID").toLongLong());
    QTemporaryDir home;
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    environment.insert("XDG_DATA_HOME", home.path() + "/.local/share");
    environment.remove("TALVOREN_MCP_TOKEN");
    server.setProcessEnvironment(environment);
    server.start(QStringLiteral(TALVOREN_BINARY), {"--mcp-http", "--port", "0"});
    if (!server.waitForReadyRead(10000)) {
        state.SkipWithError("the server did not start");
        return;
    }
    const auto match =
        QRegularExpression(R"(127\.0\.0\.1:(\d+)/mcp)").match(QString::fromUtf8(server.readLine()));
    load(state, match.captured(1).toInt(), server.processId());
    server.kill();
    server.waitForFinished(5000);
}
BENCHMARK(BM_MCPHTTPThirtyTwoClients)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void load(benchmark::State& state, int port, qint64 pid) {
    const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    const QByteArray request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                               "Accept: application/json, text/event-stream\r\nConnection: close\r\n"
                               "Content-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const double seconds = qEnvironmentVariableIsSet("TALVOREN_BENCH_SECONDS")
                               ? qEnvironmentVariable("TALVOREN_BENCH_SECONDS").toDouble()
                               : 10.0;
    constexpr int clients = 32;

    for (auto _ : state) {
        std::atomic<long> served{0}, failed{0};
        const double cpuBefore = cpuSeconds(pid);
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&] {
                while (std::chrono::steady_clock::now() < end)
                    (toolsList(port, request) ? served : failed)++;
            });
        for (auto& thread : threads)
            thread.join();
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        state.counters["requests_per_s"] = double(served) / elapsed;
        state.counters["failed"] = double(failed);
        // The server's own cost, which the clients competing for the processors do not change.
        state.counters["server_cpu_us_per_request"] =
            served ? (cpuSeconds(pid) - cpuBefore) * 1e6 / double(served) : 0.0;
        state.counters["rss_MB"] = double(statusKilobytes(pid, "VmRSS:")) / 1024.0;
        state.counters["peak_rss_MB"] = double(statusKilobytes(pid, "VmHWM:")) / 1024.0;
    }
}

// One exchange of `request` on a fresh connection, read to its end; its duration in seconds, or a
// negative number when it did not come back with status 200.
double exchange(int port, const QByteArray& request) {
    const auto start = std::chrono::steady_clock::now();
    return toolsList(port, request)
               ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
               : -1.0;
}

// One exchange of `request` on a fresh connection, read to its end: its status (0 when none came)
// and its duration in seconds.
std::pair<int, double> statusOf(int port, const QByteArray& request) {
    const auto start = std::chrono::steady_clock::now();
    talvoren::testing::RawConnection client(port);
    client.send(request);
    const int status = talvoren::testing::RawAnswer::from(client.readAll(std::chrono::minutes(10)).value_or(""))
                           .status;
    return {status, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

QByteArray postOf(const QByteArray& body) {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray toolCall(const char* tool, const QByteArray& arguments) {
    return postOf(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + QByteArray(tool) +
                  R"(","arguments":)" + arguments + "}}");
}

// `talvoren --mcp-http` over the given home; its port, or 0 when it did not start.
int startServer(QProcess& server, const QTemporaryDir& home) {
    QProcessEnvironment environment = talvoren::testing::environmentInHome(home.path());
    environment.remove("TALVOREN_MCP_TOKEN");
    server.setProcessEnvironment(environment);
    server.start(QStringLiteral(TALVOREN_BINARY), {"--mcp-http", "--port", "0"});
    if (!server.waitForReadyRead(10000)) return 0;
    return QRegularExpression(R"(127\.0\.0\.1:(\d+)/mcp)")
        .match(QString::fromUtf8(server.readLine()))
        .captured(1)
        .toInt();
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

// 5,000 meetings of real length (21 KB transcripts, one in fifty a two-hour call), written once
// for every bench of the run: writing them takes a while. None when they could not be written.
const QTemporaryDir* realStore() {
    static QTemporaryDir home;
    static const bool written = talvoren::testing::writeRealMeetings(
        home.filePath(".local/share/Talvoren/Meetings"), 5000, talvoren::bench::now);
    return written ? &home : nullptr;
}

// Clients each posting batches of 100 searches over 5,000 meetings of real length, some 4 MB of
// answer each, under the ceiling of one answer, read as it comes, while another client makes a
// small tools/call and a third reads a large answer steadily: how long that call waits, whether
// either is refused or cut, and the server's peak memory.
void BM_MCPHTTPSmallCallDuringHeavyBatches(benchmark::State& state) {
    const int heavyClients = int(state.range(0));
    const QTemporaryDir* store = realStore();
    if (!store) {
        state.SkipWithError("the meetings could not be written");
        return;
    }
    const QTemporaryDir& home = *store;
    QProcess server;
    const int port = startServer(server, home);
    if (!port) {
        state.SkipWithError("the server did not start");
        return;
    }
    // The words of every meeting known before the clients come.
    exchange(port, toolCall("search_meetings", R"({"query":"pricing"})"));
    QByteArray batch = "[";
    for (int i = 0; i < 100; ++i)
        batch +=
            (i ? "," : "") + QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(i) +
            R"(,"method":"tools/call","params":{"name":"search_meetings","arguments":{"query":"pricing launch","limit":40}}})";
    const QByteArray heavy = postOf(batch + "]");
    const QByteArray small = toolCall("get_meeting", R"({"id":"real-04999"})");
    // The transcripts of 80 two-hour calls, some 6.8 MB of answer.
    QByteArray transcripts = "[";
    for (int i = 0; i < 80; ++i)
        transcripts += (i ? "," : "") + QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(i) +
                       R"(,"method":"tools/call","params":{"name":"get_meeting","arguments":{"id":"real-)" +
                       QByteArray::number((i % 100) * 50 + 25).rightJustified(5, '0') +
                       R"(","include_transcript":true}}})";
    const QByteArray longTranscripts = postOf(transcripts + "]");

    for (auto _ : state) {
        // The heavy clients send their batches again and again, as agents at work do, for
        // TALVOREN_BENCH_SECONDS (10 s when unset); the small calls go on until the last ends.
        const double seconds = qEnvironmentVariableIsSet("TALVOREN_BENCH_SECONDS")
                                   ? qEnvironmentVariable("TALVOREN_BENCH_SECONDS").toDouble()
                                   : 10.0;
        std::atomic<int> left{heavyClients}, failed{0}, heavyAnswered{0}, heavyBusy{0};
        std::vector<std::thread> clients;
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        for (int i = 0; i < heavyClients; ++i)
            clients.emplace_back([&] {
                do {
                    const int status = statusOf(port, heavy).first;
                    (status == 200 ? heavyAnswered : failed)++;
                    heavyBusy += status == 503;
                } while (std::chrono::steady_clock::now() < end);
                --left;
            });
        // Beside them a client reads a large answer steadily, 32 KB every 25 ms (1.28 MB/s) through
        // a small window: whole (1), refused with a status before anything ran (2), or cut (0).
        std::atomic<int> steadyOutcome{-1}, steadyStatus{0};
        std::atomic<double> steadySeconds{0};
        std::thread steady([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const auto began = std::chrono::steady_clock::now();
            talvoren::testing::RawConnection reader(port, 32'768);
            reader.send(longTranscripts);
            QByteArray received;
            while (const auto chunk = reader.readSome(32'768)) {
                received += *chunk;
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
            steadySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            const auto answer = talvoren::testing::RawAnswer::from(received);
            const auto length = std::find_if(answer.headerLines.begin(), answer.headerLines.end(),
                                             [](const QByteArray& line) {
                                                 return line.toLower().startsWith("content-length:");
                                             });
            const bool whole = length != answer.headerLines.end() &&
                               length->mid(15).trimmed().toLongLong() == answer.body.size();
            steadyStatus = answer.status;
            steadyOutcome = answer.status == 200 && whole ? 1 : answer.status == 503 ? 2 : 0;
        });
        std::vector<double> waits;
        int refused = 0, busy = 0;
        while (left > 0) {
            const auto [status, wait] = statusOf(port, small);
            if (status == 200)
                waits.push_back(wait);
            else
                ++refused;
            busy += status == 503;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (auto& client : clients)
            client.join();
        steady.join();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["small_calls"] = double(waits.size());
        state.counters["small_refused"] = double(refused);
        state.counters["small_503"] = double(busy);
        state.counters["steady_reader_outcome"] = double(steadyOutcome);
        state.counters["steady_reader_s"] = steadySeconds.load();
        state.counters["steady_reader_status"] = double(steadyStatus);
        state.counters["small_p50_ms"] = percentile(waits, 0.5) * 1000;
        state.counters["small_p99_ms"] = percentile(waits, 0.99) * 1000;
        state.counters["small_max_ms"] = percentile(waits, 1.0) * 1000;
        state.counters["heavy_failed"] = double(failed);
        state.counters["heavy_503"] = double(heavyBusy);
        state.counters["heavy_answered"] = double(heavyAnswered);
        state.counters["peak_rss_MB"] = double(statusKilobytes(server.processId(), "VmHWM:")) / 1024.0;
    }
    server.kill();
    server.waitForFinished(5000);
}
BENCHMARK(BM_MCPHTTPSmallCallDuringHeavyBatches)
    ->Arg(2)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// A store of 5,000 meetings of real length (21 KB transcripts, 107 MB), as a user has after
// years: the first call, which reads it, and how long a call for one meeting and the list wait
// beside it, then the median cost of each tool per call, and the server's memory.
void BM_MCPHTTPToolCallsOver5000Meetings(benchmark::State& state) {
    const QTemporaryDir* store = realStore();
    if (!store) {
        state.SkipWithError("the meetings could not be written");
        return;
    }
    const QTemporaryDir& home = *store;
    const struct {
        const char* counter;
        QByteArray request;
    } calls[] = {
        {"list_meetings_ms", toolCall("list_meetings", "{}")},
        {"get_meeting_ms", toolCall("get_meeting", R"({"id":"real-02500"})")},
        {"get_meeting_transcript_ms",
         toolCall("get_meeting", R"({"id":"real-02500","include_transcript":true})")},
        {"search_meetings_ms", toolCall("search_meetings", R"({"query":"pricing launch"})")},
        {"list_commitments_ms", toolCall("list_commitments", "{}")},
    };
    for (auto _ : state) {
        QProcess server;
        const int port = startServer(server, home);
        if (!port) {
            state.SkipWithError("the server did not start");
            return;
        }
        // The search is the call that needs every meeting's words.
        const double cpuBefore = cpuSeconds(server.processId());
        double first = 0;
        std::thread search([&] { first = exchange(port, calls[3].request); });
        // Meanwhile another client asks for one meeting, then for the list.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state.counters["first_read_get_meeting_ms"] = exchange(port, calls[2].request) * 1000;
        state.counters["first_read_list_meetings_ms"] = exchange(port, calls[0].request) * 1000;
        search.join();
        state.counters["first_search_cpu_s"] = cpuSeconds(server.processId()) - cpuBefore;
        double total = first;
        for (const auto& call : calls) {
            std::vector<double> each;
            for (int i = 0; i < 20; ++i)
                each.push_back(exchange(port, call.request));
            total += std::accumulate(each.begin(), each.end(), 0.0);
            state.counters[call.counter] = percentile(each, 0.5) * 1000;
        }
        state.SetIterationTime(total);
        state.counters["first_call_ms"] = first * 1000;
        state.counters["rss_MB"] = double(statusKilobytes(server.processId(), "VmRSS:")) / 1024.0;
        server.kill();
        server.waitForFinished(5000);
    }
}
BENCHMARK(BM_MCPHTTPToolCallsOver5000Meetings)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();

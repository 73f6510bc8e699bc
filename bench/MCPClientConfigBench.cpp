// Disconnecting from an AI client whose file holds the app's entry many times over, as one a
// tool kept appending to has it: the cost of MCPServer::disconnect by the number of entries, up
// to the 4 MB the file may hold.
#include "knowledge/MCPServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace talvoren {
namespace {

QByteArray withDuplicates(int count) {
    QByteArray text = "{\n  \"mcpServers\": {\n";
    for (int i = 0; i < count; ++i)
        text += "    \"talvoren\": {\"c\": 1},\n";
    return text + "    \"notes\": {\"command\": \"notes\"}\n  }\n}\n";
}

void BM_MCPDisconnectWithDuplicates(benchmark::State& state) {
    const QByteArray text = withDuplicates(int(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mcp.json"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
            state.SkipWithError("the file could not be written");
            return;
        }
        file.close();
        state.ResumeTiming();
        MCPServer::disconnect(path);
    }
    state.counters["file_KB"] = double(text.size()) / 1024.0;
}
// 6,000 entries make about 160 KB; 160,000 come near the 4 MB a client file may hold.
BENCHMARK(BM_MCPDisconnectWithDuplicates)->Arg(6000)->Arg(160000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace talvoren

BENCHMARK_MAIN();

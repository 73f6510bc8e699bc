// The first key in the History search of the real talvoren executable, as a user meets it: a new
// launch onto the History page over a full history (500 dictations into several apps, their icons
// looked up in the desktop's theme), the search field clicked with the pointer, "q" pressed on
// the X keyboard 300 ms later. "q" matches every fifth dictation only, most of them further down
// than the list builds at the launch. Timed from the key until the list's pixels on the X server
// have changed (the repaint has reached the screen), and until they last changed: rows built
// after the key and the scroll bar's new length show there.
// Targets: key_ms under 16 ms; last_ms under 40 ms.
// Counters, each the slowest of the five launches unless named median: key_ms (key to the list's
// changed pixels), cpu_ms (the app's main-thread CPU time over that, which other work on a busy
// machine does not stretch), last_ms (key to the list's last change, none following within
// 300 ms), last_cpu_ms (the main-thread CPU time over that); load is the machine's one-minute
// load average over the launches.
//
// Run inside scripts/with-services (Xvfb with a window manager, the keyring, the accessibility bus):
//   scripts/with-services build/test/bench/HistoryFirstKeyBench
// TALVOREN_BENCH_BINARY names another talvoren executable to measure (an earlier build).
// TALVOREN_BENCH_PERF=<file> records the app's main thread with perf from before the click to the
// pixels' change (the last launch's), for `perf report -i <file>`.
#include "RealAppBench.h"
#include "settings/HistoryStore.h"
#include "support/RealApp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRect>

#include <benchmark/benchmark.h>

// Last: it brings in Xlib, whose macros (Status, None) clash with names in Qt's headers.
#include "AppScreen.h"

#include <algorithm>
#include <cstdio>

using namespace talvoren;
using namespace talvoren::bench;

namespace {

constexpr unsigned qKey = 24; // "q" on the private display's evdev map

void BM_HistoryFirstKeyInTheApp(benchmark::State& state) {
    const QString binary = qEnvironmentVariableIsSet("TALVOREN_BENCH_BINARY")
                               ? qEnvironmentVariable("TALVOREN_BENCH_BINARY")
                               : QStringLiteral(TALVOREN_BINARY_PATH);
    testing::DesktopLock desktop;
    const QStringList arguments{QStringLiteral("--open-page"), QStringLiteral("history")};
    const QString fieldName = QStringLiteral("Search history"), clearName = QStringLiteral("Clear All");
    const std::map<QString, QRect> where =
        whereInWindow(binary, arguments, {fieldName, clearName},
                      [](testing::RealApp& app) { writeHistory(app.historyFile()); });
    if (where.empty()) {
        state.SkipWithError("the search field was not found on the accessibility bus");
        return;
    }
    const QRect field = where.at(fieldName), clear = where.at(clearName);
    ScreenKeys keys;
    QList<double> firsts, cpus, lasts, lastCpus, loads;
    int launch = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++launch;
        testing::RealApp app(binary);
        writeHistory(app.historyFile());
        app.setArguments(arguments);
        const std::optional<QRect> shown = launchOrSkip(state, app, keys.display());
        if (!shown) break;
        const QRect window = *shown;
        const QRect at = field.translated(window.topLeft());
        const QRect list = historyList(field, clear, window);
        MainThreadPerf perf(app.pid(), launch == int(state.max_iterations));
        keys.click(at.center());
        settle(300);
        state.ResumeTiming();
        const ScreenKeys::Seen seen = keys.key(qKey, app.pid(), {list});
        state.PauseTiming();
        perf.stop();
        if (!seen.changed()) {
            state.SkipWithError("the list did not change at the key");
            break;
        }
        firsts << seen.firstMs;
        cpus << seen.firstCpuMs;
        lasts << seen.lastMs;
        lastCpus << seen.lastCpuMs;
        loads << load();
        std::fprintf(stderr, "launch %d: key %.1f ms, cpu %.1f ms, last %.1f ms, cpu %.1f ms, load %.1f\n",
                     launch, seen.firstMs, seen.firstCpuMs, seen.lastMs, seen.lastCpuMs, loads.last());
        state.ResumeTiming();
    }
    if (!firsts.isEmpty()) {
        state.counters["key_ms"] = worst(firsts);
        state.counters["median_key_ms"] = median(firsts);
        state.counters["cpu_ms"] = worst(cpus);
        state.counters["median_cpu_ms"] = median(cpus);
        state.counters["last_ms"] = worst(lasts);
        state.counters["median_last_ms"] = median(lasts);
        state.counters["last_cpu_ms"] = worst(lastCpus);
        state.counters["load"] = median(loads);
    }
}
BENCHMARK(BM_HistoryFirstKeyInTheApp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return runOnTheDisplay(argc, argv);
}

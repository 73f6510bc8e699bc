// Every key in the History search of the real talvoren executable, the second and later ones too,
// as a user meets them: a new launch onto the History page over 5,000 meetings and a full history
// (500 dictations into several apps), the search field clicked with the pointer, then "dentist"
// typed and taken back, and "review" typed and taken back, on the X keyboard, each key once the
// screen has held still for 300 ms after the one before. Each word narrows the list at its second
// and third letters, to about half of it, and then keeps it; none empties it (an empty list shows
// the window's backdrop, which moves on its own). Each key is timed from the key until the list's
// pixels on the X server last changed, none following within 300 ms.
// Targets: under 16 ms of the main thread's CPU time (last_cpu_ms) and one repaint (changes) for
// every key.
// Counters, each the slowest over the launches unless named median, as KeyCosts reports them:
// first_* the first key of each word, later_* the keys after it, delete_* the Backspaces; load is
// the machine's one-minute load average over the launches.
//
// Run inside scripts/with-services (Xvfb with a window manager, the keyring, the accessibility bus):
//   scripts/with-services build/test/bench/HistorySearchBench
// TALVOREN_BENCH_BINARY names another talvoren executable to measure (an earlier build).
// TALVOREN_BENCH_EACH_KEY prints what each key cost.
// TALVOREN_BENCH_PERF=<file> records the app's main thread with perf from before the click to the
// last key (the first launch's), for `perf report -i <file>`.
#include "HomeListsData.h"
#include "RealAppBench.h"

#include <QApplication>

#include <benchmark/benchmark.h>

// Last: it brings in Xlib, whose macros (Status, None) clash with names in Qt's headers.
#include "AppScreen.h"

#include <X11/keysym.h>

#include <cstdio>

using namespace talvoren;
using namespace talvoren::bench;

namespace {

void BM_HistorySearchKeysInTheApp(benchmark::State& state) {
    const QString binary = qEnvironmentVariableIsSet("TALVOREN_BENCH_BINARY")
                               ? qEnvironmentVariable("TALVOREN_BENCH_BINARY")
                               : QStringLiteral(TALVOREN_BINARY_PATH);
    testing::DesktopLock desktop;
    const SeededMeetings seeded;
    const auto prepare = [&](testing::RealApp& app) {
        writeHistory(app.historyFile());
        seeded.copyInto(QFileInfo(app.historyFile()).absolutePath());
    };
    const QStringList arguments{QStringLiteral("--open-page"), QStringLiteral("history")};
    const QString fieldName = QStringLiteral("Search history"), clearName = QStringLiteral("Clear All");
    const std::map<QString, QRect> where = whereInWindow(binary, arguments, {fieldName, clearName}, prepare);
    if (where.empty()) {
        state.SkipWithError("the search field was not found on the accessibility bus");
        return;
    }
    const QRect field = where.at(fieldName), clear = where.at(clearName);
    ScreenKeys keys;
    KeyCosts first, later, deleting;
    QList<double> loads;
    for (auto _ : state) {
        state.PauseTiming();
        testing::RealApp app(binary);
        prepare(app);
        app.setArguments(arguments);
        const std::optional<QRect> shown = launchOrSkip(state, app, keys.display());
        if (!shown) break;
        const QRect window = *shown;
        const QRect at = field.translated(window.topLeft());
        const QRect list = historyList(field, clear, window);
        MainThreadPerf perf(app.pid(), loads.isEmpty());
        keys.click(at.center());
        settle(300);
        state.ResumeTiming();
        QString typed;
        bool unchanged = false; // a word whose keys never changed the list
        // A key whose list looks as before ("dentist" finds what "den" found) changes nothing.
        const auto press = [&](KeySym sym, KeyCosts& kind) {
            return pressAndCount(keys, XKeysymToKeycode(keys.display(), sym), app.pid(), {list}, typed, kind);
        };
        for (const QString& word : {QStringLiteral("dentist"), QStringLiteral("review")}) {
            bool changed = false;
            for (const QChar c : word) {
                typed += c;
                changed = press(KeySym(c.toLatin1()), typed.size() == 1 ? first : later) || changed;
            }
            unchanged = unchanged || !changed;
            while (!typed.isEmpty()) {
                typed.chop(1);
                press(XK_BackSpace, deleting);
            }
        }
        state.PauseTiming();
        perf.stop();
        if (unchanged) {
            state.SkipWithError("a word's keys never changed the list");
            break;
        }
        loads << load();
        state.ResumeTiming();
    }
    first.report(state, "first");
    later.report(state, "later");
    deleting.report(state, "delete");
    state.counters["load"] = median(loads);
}
BENCHMARK(BM_HistorySearchKeysInTheApp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return runOnTheDisplay(argc, argv);
}

// Keys in the home page's search of the real talvoren executable, as a user meets them: a new
// launch onto the home page over 5,000 meetings (the sample meetings' notes and transcripts) and a
// full history (500 dictations), the search field clicked with the pointer 1.5 s after the window
// shows, then "acme s" typed and taken back on the X keyboard, each key once the screen has held
// still for 300 ms after the one before. Each key is timed from the key until the results' pixels
// on the X server last changed, none following within 300 ms: the results found, drawn and on the
// screen.
// Targets: last_ms under 50 ms for every key, with under 16 ms of the main thread's CPU time
// (last_cpu_ms).
// Counters, each the slowest over the launches unless named median: key_ms (key to the results'
// first change), last_ms (key to their last change), last_cpu_ms (the app's main-thread CPU time
// over that, which other work on a busy machine does not stretch); first_* the first key after
// the click, type_* the other letters, delete_* the Backspaces; load is the machine's one-minute
// load average over the launches.
//
// Run inside scripts/with-services (Xvfb with a window manager, the keyring, the accessibility bus):
//   scripts/with-services build/test/bench/DashboardSearchBench
// TALVOREN_BENCH_BINARY names another talvoren executable to measure (an earlier build).
// TALVOREN_BENCH_PERF=<file> records the app's main thread with perf from before the click to the
// end of the first key (the first launch's), for `perf report -i <file>`.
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

void BM_DashboardSearchInTheApp(benchmark::State& state) {
    const QString binary = qEnvironmentVariableIsSet("TALVOREN_BENCH_BINARY")
                               ? qEnvironmentVariable("TALVOREN_BENCH_BINARY")
                               : QStringLiteral(TALVOREN_BINARY_PATH);
    testing::DesktopLock desktop;
    const SeededMeetings seeded;
    const auto prepare = [&](testing::RealApp& app) {
        writeHistory(app.historyFile());
        seeded.copyInto(QFileInfo(app.historyFile()).absolutePath());
    };
    const QStringList arguments{QStringLiteral("--open-page"), QStringLiteral("home")};
    const QString fieldName = QStringLiteral("Search everything");
    const std::map<QString, QRect> where = whereInWindow(binary, arguments, {fieldName}, prepare);
    if (where.empty()) {
        state.SkipWithError("the search field was not found on the accessibility bus");
        return;
    }
    const QRect field = where.at(fieldName);
    ScreenKeys keys;
    const QString word = QStringLiteral("acme s");
    KeyCosts first, typing, deleting;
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
        // Where the results show: below the search capsule, with the page's scroll bar at the
        // window's right edge, down to where the backdrop's waves, which move on their own, rise
        // to (70 % of the window's height less their swell).
        const int wavesTop = window.top() + window.height() * 7 / 10 - 48;
        const QList<QRect> results{
            QRect(at.left() - 40, at.bottom() + 24, window.right() - at.left() + 40,
                  wavesTop - at.bottom() - 24),
            QRect(window.right() - 10, window.top(), 10, at.bottom() + 24 - window.top())};
        MainThreadPerf perf(app.pid(), loads.isEmpty());
        keys.click(at.center());
        settle(300);
        state.ResumeTiming();
        QString typed;
        // A key whose results look as before ("acme " finds what "acme" found) changes nothing.
        bool firstChanged = false;
        const auto press = [&](KeySym sym, KeyCosts& kind) {
            return pressAndCount(keys, XKeysymToKeycode(keys.display(), sym), app.pid(), results, typed,
                                 kind);
        };
        for (const QChar c : word) {
            typed += c;
            const bool changed = press(c == QLatin1Char(' ') ? XK_space : KeySym(c.toLatin1()),
                                       typed.size() == 1 ? first : typing);
            if (typed.size() == 1) {
                firstChanged = changed;
                perf.stop();
            }
        }
        while (!typed.isEmpty()) {
            typed.chop(1);
            press(XK_BackSpace, deleting);
        }
        state.PauseTiming();
        if (!firstChanged) {
            state.SkipWithError("the page did not change at the first key");
            break;
        }
        loads << load();
        state.ResumeTiming();
    }
    first.report(state, "first");
    typing.report(state, "type");
    deleting.report(state, "delete");
    state.counters["load"] = median(loads);
}
BENCHMARK(BM_DashboardSearchInTheApp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return runOnTheDisplay(argc, argv);
}

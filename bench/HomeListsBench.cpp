// The home window's long lists as a user meets them, on the display it is given (Xvfb with a
// window manager inside scripts/with-services): opening the Meetings page over 5,000 meetings,
// search keystrokes there, search keystrokes in a history file of 500 and of 2,000 dictations,
// and search keystrokes on the dashboard over both. Each time runs until the window has painted
// what changed. Targets: open under
// 150 ms, every keystroke under 16 ms: worst_ms is the slowest keystroke of the run (worst_cpu_ms
// its main-thread CPU time, which other work on a busy machine does not stretch), and the
// first-keystroke cases type once into a page just opened (after the 0.3 s a person takes to
// see it), which is when the search has the most to prepare.
#include "HomeListsData.h"
#include "WidgetBenchMain.h"

#include "home/DemoMeetings.h"
#include "home/HomePageView.h"
#include "home/HomeServices.h"
#include "home/MeetingsPage.h"
#include "meetings/MeetingStore.h"
#include "settings-window/HistoryTab.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "support/MemoryClipboard.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <ctime>

namespace talvoren {
namespace {

using bench::History;
using bench::meetings;
using bench::now;

struct Home {
    testing::MemoryPreferences standard, scratch;
    testing::MemorySecretStore secrets;
    AppSettings settings{standard, scratch, secrets,
                         LocaleInfo{QStringLiteral("US"), {QStringLiteral("en-US")}}};
    QTemporaryDir dir;
    HistoryStore history{dir.path()};
    HomeRouter router;
};

// Runs the events the change posted, the paint included.
void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void showAt(QWidget& page) {
    page.resize(900, 700);
    page.show();
    settle();
}

void BM_MeetingsPageOpen(benchmark::State& state) {
    Home home;
    HomeContext context{home.router, meetings().store, home.history, home.settings,
                        nullptr,     nullptr,          {},           [] { return now; }};
    for (auto _ : state) {
        MeetingsPage page(context);
        showAt(page);
        state.PauseTiming();
        page.hide();
        settle();
        state.ResumeTiming();
    }
    state.counters["meetings"] = double(meetings().store.meetings().size());
}
BENCHMARK(BM_MeetingsPageOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Typing a word and taking it back, one character at a time; each iteration is one keystroke.
const QStringList typing{"a", "ac", "acm", "acme", "acme ", "acme s", "acme ", "acme", "acm", "ac", "a", ""};

double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The slowest keystroke so far: on the clock, and in main-thread CPU time, which a machine
// busy with other work does not stretch.
struct Worst {
    double wall = 0;
    double cpu = 0;
    void report(benchmark::State& state) const {
        state.counters["worst_ms"] = wall;
        state.counters["worst_cpu_ms"] = cpu;
    }
};

// One keystroke into `field`, until the window has painted it.
void keystroke(QLineEdit& field, const QString& text, Worst& worst) {
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadMs();
    field.setText(text);
    settle();
    worst.cpu = std::max(worst.cpu, threadMs() - cpu);
    worst.wall = std::max(worst.wall, double(clock.nsecsElapsed()) / 1e6);
}

// One turn of the event loop, as long as a key would wait behind it.
void turn(Worst& worst) {
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadMs();
    settle();
    worst.cpu = std::max(worst.cpu, threadMs() - cpu);
    worst.wall = std::max(worst.wall, double(clock.nsecsElapsed()) / 1e6);
}

// What a page does in the moments between opening and the first key.
void glance() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300) {
        settle();
        QThread::msleep(5);
    }
}

void BM_MeetingsSearchKeystroke(benchmark::State& state) {
    Home home;
    HomeContext context{home.router, meetings().store, home.history, home.settings,
                        nullptr,     nullptr,          {},           [] { return now; }};
    MeetingsPage page(context);
    showAt(page);
    glance();
    qsizetype i = 0;
    Worst worst;
    for (auto _ : state)
        keystroke(*page.searchField(), typing.at(i++ % typing.size()), worst);
    worst.report(state);
}
BENCHMARK(BM_MeetingsSearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(48);

void BM_MeetingsSearchFirstKeystroke(benchmark::State& state) {
    Home home;
    HomeContext context{home.router, meetings().store, home.history, home.settings,
                        nullptr,     nullptr,          {},           [] { return now; }};
    Worst worst;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<MeetingsPage>(context);
        showAt(*page);
        glance();
        state.ResumeTiming();
        keystroke(*page->searchField(), QStringLiteral("a"), worst);
        state.PauseTiming();
        page.reset();
        settle();
        state.ResumeTiming();
    }
    worst.report(state);
}
BENCHMARK(BM_MeetingsSearchFirstKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

struct NoCard final : RedoCard {
    void showLoading(const QString&, const QString&) override {}
    void showAnswer(const QString&) override {}
    void showFailure(const QString&) override {}
};

// The dashboard searches every meeting's title, notes and transcript and the dictations at once.
void BM_DashboardSearchKeystroke(benchmark::State& state) {
    History history(500);
    Home home;
    HomeContext context{home.router, meetings().store,  *history.store, home.settings, nullptr, nullptr,
                        {},          [] { return now; }};
    HomePageView page(context);
    showAt(page);
    glance();
    qsizetype i = 0;
    Worst worst;
    double found = 0; // from each key to its results on screen
    for (auto _ : state) {
        QElapsedTimer shown;
        shown.start();
        keystroke(*page.searchField(), typing.at(i++ % typing.size()), worst);
        // What the key started and later turns finish (results found elsewhere, cards built a
        // few at a time) holds the window as much as the key itself: each turn counts alone.
        state.PauseTiming();
        QElapsedTimer after;
        after.start();
        bool searching = true;
        while (after.elapsed() < 120) {
            turn(worst);
            if (searching && !page.isSearching()) {
                searching = false;
                found = std::max(found, double(shown.nsecsElapsed()) / 1e6);
            }
            QThread::msleep(1);
        }
        state.ResumeTiming();
    }
    worst.report(state);
    state.counters["worst_results_ms"] = found;
}
BENCHMARK(BM_DashboardSearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(48);

const QStringList historyTyping{"s", "sl", "sla", "slac", "slack", "slac", "sla", "sl", "s", ""};

void BM_HistorySearchKeystroke(benchmark::State& state) {
    History history(int(state.range(0)));
    testing::MemoryClipboard clipboard;
    NoCard card;
    HistoryRedo redo(card);
    HistoryServices services{*history.store, clipboard, redo, {}, {}};
    HistoryTab tab(services, [](QWidget*) { return false; });
    showAt(tab);
    glance();
    qsizetype i = 0;
    Worst worst;
    for (auto _ : state)
        keystroke(*tab.search(), historyTyping.at(i++ % historyTyping.size()), worst);
    worst.report(state);
    state.counters["items"] = double(history.store->items().size());
}
BENCHMARK(BM_HistorySearchKeystroke)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(40);

void BM_HistorySearchFirstKeystroke(benchmark::State& state) {
    History history(int(state.range(0)));
    testing::MemoryClipboard clipboard;
    NoCard card;
    HistoryRedo redo(card);
    HistoryServices services{*history.store, clipboard, redo, {}, {}};
    Worst worst;
    for (auto _ : state) {
        state.PauseTiming();
        auto tab = std::make_unique<HistoryTab>(services, [](QWidget*) { return false; });
        showAt(*tab);
        glance();
        state.ResumeTiming();
        keystroke(*tab->search(), QStringLiteral("s"), worst);
        state.PauseTiming();
        tab.reset();
        settle();
        state.ResumeTiming();
    }
    worst.report(state);
}
BENCHMARK(BM_HistorySearchFirstKeystroke)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);

} // namespace
} // namespace talvoren

int main(int argc, char** argv) {
    return talvoren::runWidgetBenchmarks(argc, argv);
}

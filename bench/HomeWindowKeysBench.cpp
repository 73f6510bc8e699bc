// Keystrokes in the home window's searches as a user types them: the real window (its backdrop,
// sidebar and page) on the display it is given (Xvfb with a window manager inside
// scripts/with-services), the field clicked with the pointer, keys pressed on the X server's
// keyboard a typist's pace apart, each timed from the key until the window's repaint has reached
// the X server. Lists: 5,000 meetings, a full history, the dashboard over both.
// Targets: every key under 16 ms, the first key after the click included, typing and deleting;
// nothing the key changed still painting 40 ms after it (last_ms), the dashboard's results
// included, with under 16 ms of the main thread's CPU time by then (last_cpu_ms).
// Counters, each the slowest of the run unless named median: key_ms (key to repaint on the
// clock), cpu_ms (the app's main-thread CPU time for that key, which other work on a busy machine
// does not stretch), x_ms (the X server's CPU time meanwhile), last_ms (how long after the key the
// window last painted something the key changed: the results a search found elsewhere, rows built
// later, a scroll bar's new length) and last_cpu_ms (the main thread's CPU time from the key to
// then), turn_ms (the longest turn of the event loop between keys, which a key pressed then would
// wait behind), bar_ms (how long after the key a scroll bar last painted a change, as a list still
// growing gives it); first_* the first key after the click, type_* and delete_* the rest; load is
// the machine's one-minute load average. The history is searched twice: for "slack", whose first
// letter every row built at the start matches, and for "vikram", whose first letter matches rows
// further down, not built yet.
#include "HomeListsData.h"
#include "ProcessCost.h"
#include "WidgetBenchMain.h"

#include "home/DemoMeetings.h"
#include "home/HomePageView.h"
#include "home/HomeServices.h"
#include "home/HomeView.h"
#include "home/MeetingsPage.h"
#include "meetings/MeetingStore.h"
#include "platform/KeyInput.h"
#include "settings-window/HistoryTab.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "support/MemoryClipboard.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "ui/HomeKit.h"
#include "ui/ViewStyle.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace talvoren {
namespace {

using bench::History;
using bench::meetings;
using bench::now;

History& history() {
    static History shared(2000);
    return shared;
}

double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double load() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return file.readAll().split(' ').value(0).toDouble();
}

// The X server this runs on: the Xvfb that scripts/with-services started beside this program's
// ancestors. Its CPU time, summed over its threads, in nanoseconds from the scheduler.
class XServer {
public:
    XServer() {
        m_pid = std::max<qint64>(bench::xServerPid(), 0);
        // Its threads, listed once: reading them must cost the key as little as it can.
        const QStringList tasks =
            QDir(QStringLiteral("/proc/%1/task").arg(m_pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& task : tasks)
            m_tasks << QStringLiteral("/proc/%1/task/%2/schedstat").arg(m_pid).arg(task);
    }
    bool found() const { return m_pid != 0; }
    double ms() const {
        double total = 0;
        for (const QString& task : m_tasks) {
            QFile file(task);
            if (file.open(QIODevice::ReadOnly)) total += file.readAll().split(' ').value(0).toDouble() / 1e6;
        }
        return total;
    }

private:
    qint64 m_pid = 0;
    QStringList m_tasks;
};

// What keys of one kind cost: the slowest and the median of each measure.
struct Costs {
    QList<double> wall, cpu, x, bar, last, lastCpu;
    void add(double w, double c, double s) {
        wall << w;
        cpu << c;
        x << s;
    }
    static double worst(const QList<double>& v) {
        return v.isEmpty() ? 0 : *std::max_element(v.begin(), v.end());
    }
    static double median(QList<double> v) {
        if (v.isEmpty()) return 0;
        std::sort(v.begin(), v.end());
        return v.at(v.size() / 2);
    }
    void report(benchmark::State& state, const std::string& kind) const {
        state.counters[kind + "_key_ms"] = worst(wall);
        state.counters[kind + "_cpu_ms"] = worst(cpu);
        state.counters[kind + "_x_ms"] = worst(x);
        state.counters[kind + "_bar_ms"] = worst(bar);
        state.counters[kind + "_last_ms"] = worst(last);
        state.counters[kind + "_last_cpu_ms"] = worst(lastCpu);
        if (wall.size() > 1) {
            state.counters[kind + "_median_key_ms"] = median(wall);
            state.counters[kind + "_median_cpu_ms"] = median(cpu);
            state.counters[kind + "_median_last_ms"] = median(last);
        }
    }
};

// When the window last painted something after a key, with the main thread's CPU time from the
// key to then, and when a scroll bar last painted a change (another length or place of its
// handle, as a list still growing gives it). The window's backdrop moves on its own and repaints
// what lies over it, unchanged: the parts of a paint inside the bands its last frame asked for say
// nothing about the key.
class PaintWatch final : public QObject {
public:
    void start(QWidget* window) {
        m_waves = window ? window->findChild<WaveBackdrop*>(QStringLiteral("waves")) : nullptr;
        m_clock.start();
        m_cpuAtStart = threadMs();
        m_last = m_lastCpu = m_bar = 0;
    }
    double lastMs() const { return m_last; }
    double lastCpuMs() const { return m_lastCpu; }
    double barMs() const { return m_bar; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !m_clock.isValid() || !watched->isWidgetType()) return false;
        const auto* widget = static_cast<const QWidget*>(watched);
        const double at = double(m_clock.nsecsElapsed()) / 1e6;
        const QWidget* top = widget->window();
        QRegion painted =
            static_cast<const QPaintEvent*>(event)->region().translated(widget->mapTo(top, QPoint()));
        if (m_waves && m_waves->window() == top)
            painted -= m_waves->lastFrameRegion().translated(m_waves->mapTo(top, QPoint()));
        if (!painted.isEmpty()) {
            m_last = at;
            m_lastCpu = threadMs() - m_cpuAtStart;
        }
        if (const auto* bar = qobject_cast<const QScrollBar*>(widget)) {
            const std::array<int, 4> shown{bar->minimum(), bar->maximum(), bar->value(), bar->pageStep()};
            auto known = m_shown.find(bar);
            if (known == m_shown.end() || *known != shown) m_bar = at;
            m_shown.insert(bar, shown);
        }
        return false;
    }

private:
    QHash<const QObject*, std::array<int, 4>> m_shown; // what each bar last painted
    QPointer<WaveBackdrop> m_waves;
    QElapsedTimer m_clock;
    double m_cpuAtStart = 0;
    double m_last = 0, m_lastCpu = 0, m_bar = 0;
};

class Typist {
public:
    Typist() : m_display(XOpenDisplay(nullptr)) {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        m_app = x11 ? x11->connection() : nullptr;
        qApp->installEventFilter(&m_paints);
    }
    ~Typist() {
        qApp->removeEventFilter(&m_paints);
        if (m_display) XCloseDisplay(m_display);
    }
    bool ready() const { return m_display && m_app && m_server.found(); }

    // Pumps the event loop for `ms`, keeping the longest turn.
    void wait(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            m_turn = std::max(m_turn, double(turn.nsecsElapsed()) / 1e6);
            QThread::usleep(500);
        }
    }
    // Until `done`, or a few seconds.
    template <typename Done> void until(Done done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 5000)
            wait(1);
    }

    void click(QWidget* widget) {
        const QPoint at = widget->mapToGlobal(widget->rect().center());
        XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
        until([widget] { return widget->hasFocus(); });
    }

    // One key on the X keyboard, until `field` reads `expected` and the window's repaint has
    // reached the X server.
    void key(KeySym sym, QLineEdit& field, const QString& expected, Costs& costs) {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        QElapsedTimer clock;
        const double x = m_server.ms();
        const double cpu = threadMs();
        clock.start();
        m_paints.start(field.window());
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
        while (field.text() != expected && clock.elapsed() < 5000) {
            QCoreApplication::processEvents();
            QThread::usleep(100);
        }
        // The layout requests and the repaint the key posted, then the paint to the server.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        free(xcb_get_input_focus_reply(m_app, xcb_get_input_focus(m_app), nullptr));
        costs.add(double(clock.nsecsElapsed()) / 1e6, threadMs() - cpu, m_server.ms() - x);
        m_costs = &costs;
        // Each key on its own, to tell which ones are slow.
        if (qEnvironmentVariableIsSet("TALVOREN_BENCH_EACH_KEY"))
            fprintf(stderr, "key \"%s\" %.1f ms, cpu %.1f ms, x %.1f ms\n", qPrintable(expected),
                    costs.wall.last(), costs.cpu.last(), costs.x.last());
    }

    // At the test keyboard's first key the X server makes it the core keyboard, and every client
    // reads the keymap again, a few dozen round trips. A user's keyboard is the one in use already:
    // that switch is made before any key is timed, with a key of no symbol.
    void useKeyboard() {
        XTestFakeKeyEvent(m_display, 8, True, CurrentTime);
        XTestFakeKeyEvent(m_display, 8, False, CurrentTime);
        XSync(m_display, False);
        wait(200);
    }

    // After the pause that follows a key: when the window and a scroll bar last painted, from the key.
    void keySettled() {
        if (m_costs) {
            m_costs->bar << m_paints.barMs();
            m_costs->last << m_paints.lastMs();
            m_costs->lastCpu << m_paints.lastCpuMs();
        }
        m_costs = nullptr;
    }

    double takeTurn() { return std::exchange(m_turn, 0); }

private:
    Display* m_display;
    xcb_connection_t* m_app = nullptr;
    XServer m_server;
    PaintWatch m_paints;
    Costs* m_costs = nullptr; // those of the last key, until it settled
    double m_turn = 0;
};

KeySym symFor(QChar c) {
    return c == QLatin1Char(' ') ? XK_space : KeySym(c.toLatin1());
}

enum class Search { meetings, history, dashboard };

QLineEdit* fieldOf(HomeView& view, Search search) {
    QWidget* page = view.currentPage();
    switch (search) {
    case Search::meetings:
        return static_cast<MeetingsPage*>(page)->searchField();
    case Search::history:
        return page->findChild<HistoryTab*>()->search();
    case Search::dashboard:
        return static_cast<HomePageView*>(page)->searchField();
    }
    return nullptr;
}

struct NoCard final : RedoCard {
    void showLoading(const QString&, const QString&) override {}
    void showAnswer(const QString&) override {}
    void showFailure(const QString&) override {}
};

// Milliseconds between keys: a steady typist's, long enough to see what each key still paints.
constexpr int pace = 250;

// Each iteration opens the page in a new window, clicks the field, types `word` and deletes it.
void typeInWindow(benchmark::State& state, Search search, const QString& word) {
    Typist typist;
    if (!typist.ready()) {
        state.SkipWithError("needs the X display of scripts/with-services");
        return;
    }
    testing::MemoryPreferences standard, scratch;
    testing::MemorySecretStore secrets;
    AppSettings settings{standard, scratch, secrets,
                         LocaleInfo{QStringLiteral("US"), {QStringLiteral("en-US")}}};
    testing::MemoryClipboard clipboard;
    NoCard card;
    HistoryRedo redo(card);
    HistoryStore& dictations = *history().store;
    HomeRouter router;
    HomeContext context{router,  meetings().store, dictations, settings,
                        nullptr, nullptr,          {},         [] { return now; }};
    context.panes.settingsTab = [&](const QString& tab, QWidget* parent) -> QWidget* {
        if (tab != QLatin1String("history")) return nullptr;
        return new HistoryTab(
            HistoryServices{dictations, clipboard, redo, {}, {}}, [](QWidget*) { return false; }, parent);
    };
    router.setPage(search == Search::meetings  ? HomePage::meetings
                   : search == Search::history ? HomePage::history
                                               : HomePage::home);
    typist.useKeyboard();
    Costs first, typing, deleting;
    double turn = 0;
    double loadSum = 0;
    for (auto _ : state) {
        loadSum += load();
        auto view = std::make_unique<HomeView>(context);
        view->resize(1120, 720);
        view->show();
        view->activateWindow();
        typist.until([&] { return view->isActiveWindow(); });
        // The moments a person takes to see the page before reaching for the field.
        typist.wait(600);
        QLineEdit& field = *fieldOf(*view, search);
        typist.click(&field);
        typist.wait(300);
        typist.takeTurn();
        QString text;
        for (const QChar c : word) {
            text += c;
            typist.key(symFor(c), field, text, text.size() == 1 ? first : typing);
            typist.wait(pace);
            typist.keySettled();
        }
        while (!text.isEmpty()) {
            text.chop(1);
            typist.key(XK_BackSpace, field, text, deleting);
            typist.wait(pace);
            typist.keySettled();
        }
        turn = std::max(turn, typist.takeTurn());
        view.reset();
        typist.wait(50);
    }
    first.report(state, "first");
    typing.report(state, "type");
    deleting.report(state, "delete");
    state.counters["turn_ms"] = turn;
    state.counters["load"] = loadSum / double(state.iterations());
}

void BM_MeetingsSearchKeys(benchmark::State& state) {
    typeInWindow(state, Search::meetings, QStringLiteral("acme s"));
}
void BM_HistorySearchKeys(benchmark::State& state) {
    typeInWindow(state, Search::history, QStringLiteral("slack"));
}
void BM_HistorySearchKeysRowsNotBuilt(benchmark::State& state) {
    typeInWindow(state, Search::history, QStringLiteral("vikram"));
}
void BM_DashboardSearchKeys(benchmark::State& state) {
    typeInWindow(state, Search::dashboard, QStringLiteral("acme s"));
}
BENCHMARK(BM_MeetingsSearchKeys)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_HistorySearchKeys)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_HistorySearchKeysRowsNotBuilt)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_DashboardSearchKeys)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

} // namespace
} // namespace talvoren

int main(int argc, char** argv) {
    // As the app: the toolkit's accessibility on, which the app always has (it turns the desktop's
    // switch on at its launch), its shared look, and its text input made ready at the first field
    // (TALVOREN_BENCH_BARE=1 leaves the first and the last out).
    if (!qEnvironmentVariableIsSet("TALVOREN_BENCH_BARE")) qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    return talvoren::runWidgetBenchmarks(argc, argv, [] {
        talvoren::ViewStyle::install();
        if (!qEnvironmentVariableIsSet("TALVOREN_BENCH_BARE")) talvoren::KeyInput::prepareOnFirstField();
    });
}

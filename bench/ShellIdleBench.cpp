// What the running app costs while nobody dictates, run as a user runs it: the real binary in a
// home of its own, on the display it is given (Xvfb with a window manager inside
// scripts/with-services). Each case settles, then /proc is sampled for the app and for the X
// server that draws it, whose share counts too. Cases: the tray only; the home window open (as
// every default launch opens it); the onboarding window; after the home window was open and
// then closed, which should cost what the tray alone costs; and the home window open over 5,000
// meetings (the sample meetings' notes and transcripts, written before the launch), on its home page
// and on its Meetings page. rss_mb is VmRSS, the most
// it reached over the sampled seconds; the closed case also gives how far that is above the tray-only case of
// the same run (over_tray_mb). TALVOREN_BENCH_BINARY names another build of the app to measure, such as the
// Release one scripts/run makes.
#include "ProcessCost.h"

#include "home/DemoMeetings.h"
#include "meetings/MeetingStore.h"
#include "support/PrivateHome.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

namespace {

using namespace talvoren::bench;

// The top-level windows of `pid` the window manager lists.
QList<Window> windowsOf(Display* display, qint64 pid) {
    QList<Window> found;
    const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 4096, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) != Success ||
        !data)
        return found;
    const auto* windows = reinterpret_cast<Window*>(data);
    for (unsigned long i = 0; i < count; ++i) {
        unsigned char* value = nullptr;
        unsigned long n = 0;
        if (XGetWindowProperty(display, windows[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &n,
                               &after, &value) == Success &&
            value && n == 1 && qint64(*reinterpret_cast<unsigned long*>(value)) == pid)
            found << windows[i];
        if (value) XFree(value);
    }
    XFree(data);
    return found;
}

// Asks the window manager to close the window, as its close button does.
void closeWindow(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // a pager or taskbar: a direct user action
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
}

bool waitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms) return false;
        QThread::msleep(50);
    }
    return true;
}

enum class Case { trayOnly, homeWindow, onboarding, homeClosed, homeOverManyMeetings, meetingsOverMany };

// 5,000 meetings, newest first, as the app's store keeps them under `dataHome`.
void seedMeetings(const QString& dataHome) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    talvoren::MeetingStore store(dataHome + QStringLiteral("/Talvoren/Meetings"));
    const QList<talvoren::Meeting> samples = talvoren::DemoMeetings::all(now);
    for (int i = 0; i < 5000; ++i) {
        talvoren::Meeting m = samples.at(i % samples.size());
        m.id = QStringLiteral("2026-%1").arg(i, 5, 10, QLatin1Char('0'));
        m.title = QStringLiteral("%1 #%2").arg(m.title).arg(i);
        m.date = now.addSecs(-3600 * (5000 - i));
        store.save(m);
    }
}

void BM_IdleApp(benchmark::State& state) {
    const auto kind = Case(state.range(0));
    Display* display = qEnvironmentVariableIsSet("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    if (kind != Case::trayOnly && !display) {
        state.SkipWithError("needs a display with a window manager: run inside scripts/with-services");
        return;
    }
    QTemporaryDir home, runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        QSettings conf(home.filePath(".config/Talvoren/Talvoren.conf"), QSettings::IniFormat);
        conf.setValue("onboarded", kind != Case::onboarding);
        conf.setValue("showInDock", kind != Case::trayOnly);
    }
    const bool manyMeetings = kind == Case::homeOverManyMeetings || kind == Case::meetingsOverMany;
    if (manyMeetings) seedMeetings(home.filePath(".local/share"));
    QProcessEnvironment env = talvoren::testing::environmentInHome(home.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    if (!env.contains("DISPLAY")) env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The Meetings page as the sidebar opens it, half a second after the launch.
    const QStringList arguments = kind == Case::meetingsOverMany
                                      ? QStringList{QStringLiteral("--open-page"), QStringLiteral("meetings")}
                                      : QStringList{};
    app.start(qEnvironmentVariable("TALVOREN_BENCH_BINARY", QStringLiteral(TALVOREN_BINARY_PATH)), arguments);
    if (!app.waitForStarted(10000)) {
        state.SkipWithError("talvoren did not start");
        return;
    }
    const qint64 pid = app.processId();
    const qint64 xServer = display ? xServerPid() : -1;
    const bool windowed = kind != Case::trayOnly;
    if (windowed && !waitFor([&] { return !windowsOf(display, pid).isEmpty(); }, 20000)) {
        state.SkipWithError("no window opened");
        app.kill();
        app.waitForFinished();
        return;
    }
    double appCpu = 0, xCpu = 0, rss = 0, anon = 0;
    for (auto _ : state) {
        QThread::sleep(3);
        if (kind == Case::homeClosed) {
            for (const Window w : windowsOf(display, pid))
                closeWindow(display, w);
            if (!waitFor([&] { return windowsOf(display, pid).isEmpty(); }, 10000)) {
                state.SkipWithError("the window did not close");
                break;
            }
            QThread::sleep(3);
        }
        const double appStart = cpuSeconds(pid), xStart = xServer > 0 ? cpuSeconds(xServer) : 0;
        // The welcome step's demo loops every 8 s and costs more while it listens: that window is
        // sampled over two whole loops.
        const int seconds = kind == Case::onboarding ? 16 : 10;
        double peak = 0;
        for (int second = 0; second < seconds; ++second) {
            QThread::sleep(1);
            peak = std::max(peak, residentMB(pid));
        }
        const double appEnd = cpuSeconds(pid), xEnd = xServer > 0 ? cpuSeconds(xServer) : 0;
        if (appStart < 0 || appEnd < 0) {
            state.SkipWithError("talvoren ended while idle");
            break;
        }
        appCpu = (appEnd - appStart) / seconds * 100.0;
        xCpu = (xEnd - xStart) / seconds * 100.0;
        rss = peak;
        anon = statusMB(pid, "RssAnon:");
        // With TALVOREN_BENCH_SMAPS=PREFIX, the app's memory map, for finding what a case adds.
        if (qEnvironmentVariableIsSet("TALVOREN_BENCH_SMAPS")) {
            QFile in(QStringLiteral("/proc/%1/smaps").arg(pid));
            QFile out(qEnvironmentVariable("TALVOREN_BENCH_SMAPS") + QLatin1Char('-') +
                      QString::number(state.range(0)));
            if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly)) out.write(in.readAll());
        }
    }
    state.counters["cpu_percent"] = appCpu;
    state.counters["x_server_percent"] = xCpu;
    state.counters["total_percent"] = appCpu + xCpu;
    state.counters["rss_mb"] = rss;
    state.counters["anon_mb"] = anon;
    static double trayOnly = 0;
    if (kind == Case::trayOnly) trayOnly = rss;
    if (kind == Case::homeClosed && trayOnly > 0) state.counters["over_tray_mb"] = rss - trayOnly;
    static const char* names[] = {"tray only",
                                  "home window open",
                                  "onboarding window open",
                                  "home window closed",
                                  "home window open, 5,000 meetings",
                                  "Meetings page open, 5,000 meetings"};
    state.SetLabel(names[int(kind)]);
    app.terminate();
    if (!app.waitForFinished(5000)) app.kill();
    if (display) XCloseDisplay(display);
}
BENCHMARK(BM_IdleApp)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// What the running app costs while nobody dictates, run as a user runs it: the real binary in a
// home of its own, on the display it is given (Xvfb with a window manager inside
// scripts/with-services). Each case settles, then /proc is sampled for the app and for the X
// server that draws it, whose share counts too. Every case runs beside a tray this benchmark
// serves on the session bus, as a desktop's panel does. Cases: the tray only (no window opens);
// the home window open (as every default launch opens it); the onboarding window; after the home window was open and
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
#include "support/RealApp.h"
#include "support/TrayWatcher.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

namespace {

using namespace talvoren::bench;

// Waits with the event loop running, so the tray this process serves answers the app.
void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms) return false;
        idle(50);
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
    const talvoren::testing::TalkKey x;
    if (!qEnvironmentVariableIsSet("DISPLAY") || !x.isOpen()) {
        state.SkipWithError("needs a display with a window manager: run inside scripts/with-services");
        return;
    }
    // Every case runs beside a tray, as on a desktop that has one: only the cases that open the
    // window show one.
    talvoren::testing::TrayWatcher tray;
    if (!tray.serving) {
        state.SkipWithError("could not serve a tray on the session bus: run inside scripts/with-services");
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
    const qint64 xServer = xServerPid();
    const bool windowed = kind != Case::trayOnly;
    if (windowed && !waitFor([&] { return !x.windowsOf(pid).isEmpty(); }, 20000)) {
        state.SkipWithError("no window opened");
        app.kill();
        app.waitForFinished();
        return;
    }
    if (!windowed && !waitFor([&] { return !tray.registered().isEmpty(); }, 20000)) {
        state.SkipWithError("the app put no icon in the tray");
        app.kill();
        app.waitForFinished();
        return;
    }
    double appCpu = 0, xCpu = 0, rss = 0, anon = 0;
    for (auto _ : state) {
        idle(3000);
        if (kind == Case::homeClosed) {
            for (const unsigned long w : x.windowsOf(pid))
                x.closeWindow(w);
            if (!waitFor([&] { return x.windowsOf(pid).isEmpty(); }, 10000)) {
                state.SkipWithError("the window did not close");
                break;
            }
            idle(3000);
        }
        if (!windowed && !x.windowsOf(pid).isEmpty()) {
            state.SkipWithError("a window opened beside the tray");
            break;
        }
        const double appStart = cpuSeconds(pid), xStart = xServer > 0 ? cpuSeconds(xServer) : 0;
        // The welcome step's demo loops every 8 s and costs more while it listens: that window is
        // sampled over two whole loops.
        const int seconds = kind == Case::onboarding ? 16 : 10;
        double peak = 0;
        for (int second = 0; second < seconds; ++second) {
            idle(1000);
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

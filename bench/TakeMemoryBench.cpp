// The app's memory across takes, as a user sees it in a process monitor: the real talvoren
// executable with a provider on 127.0.0.1, five-second takes spoken into the virtual microphone
// with the talk key held, and a zenity entry as the field. Resident memory (VmRSS) and its
// anonymous part (RssAnon) from /proc before the first take, once the first take is over and the
// app has settled, and after five more.
//
// AppTake/LongTakes: what a 10 s and a 60 s take of speech cost, from the key press to the history
// line: CPU time of the app, its children and the X server over that time (*_cpu_pct the three
// together, *_app_pct, *_children_pct and *_x_pct each), and the resident peak sampled meanwhile; the
// 10 s take again; then seven short takes more and the memory 40 s after the tenth.
//
// AppTake/TenInARow: ten five-second takes a few seconds apart, each one's CPU as above and resident
// peak, take1 the first after the launch, and the dearest of them (worst_cpu_pct); run alone
// (--benchmark_filter=TenInARow), without TALVOREN_BENCH_CACHE for a new install's first ten.
//
// Run inside scripts/with-services (Xvfb with a window manager, the sound server, the keyring):
//   scripts/with-services build/test/bench/TakeMemoryBench
// TALVOREN_BENCH_BINARY names another talvoren executable to measure (an earlier build);
// TALVOREN_BENCH_SETTINGS=key=value,... sets the app's settings for the run, e.g.
// livePreview=false or showCaptions=true. Speech reaches the microphone as it is spoken, as a user's
// does; TALVOREN_BENCH_REALTIME=0 hands each take over at once instead. TALVOREN_BENCH_CACHE=<folder> keeps
// the app's cache there at the end of a run that found it empty, and starts later runs with it: a returning
// user.
#include "ProcessCost.h"
#include "RealAppBench.h"
#include "RecordedTake.h"
#include "support/ProbeWindow.h"
#include "support/RealApp.h"
#include "support/TestAudio.h"
#include "support/VirtualMic.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

using namespace talvoren;

namespace {

double statusMegabytes(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Lets the app's own after-take work and idle release run, as a user's pause between takes does.
void settle(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!bench::usePrivateHome()) return 1;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);

    bench::RealAppRig rig(qEnvironmentVariableIsSet("TALVOREN_BENCH_BINARY")
                              ? qEnvironmentVariable("TALVOREN_BENCH_BINARY")
                              : QStringLiteral(TALVOREN_BINARY_PATH));
    {
        // Read before the rig writes its own settings, which it adds to these.
        QSettings conf(rig.app.home().path() + QStringLiteral("/.config/Talvoren/Talvoren.conf"),
                       QSettings::IniFormat);
        for (const QString& pair :
             qEnvironmentVariable("TALVOREN_BENCH_SETTINGS").split(u',', Qt::SkipEmptyParts))
            conf.setValue(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    }
    // What an earlier run of the app left in its cache (the preview's cut-down model), so a run can
    // measure a returning user instead of the first take after installing; made by a first run.
    const QString keptCache = qEnvironmentVariable("TALVOREN_BENCH_CACHE");
    const QString appCache = rig.app.home().path() + QStringLiteral("/.cache/Talvoren");
    const auto copyFolder = [](const QString& from, const QString& to) {
        QDir().mkpath(to);
        QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        for (const QFileInfo& entry :
             QDir(from).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
            if (entry.isDir()) {
                QDir().mkpath(to + u'/' + entry.fileName());
                for (const QFileInfo& file : QDir(entry.filePath()).entryInfoList(QDir::Files | QDir::Hidden))
                    QFile::copy(file.filePath(), to + u'/' + entry.fileName() + u'/' + file.fileName());
            }
        }
    };
    const bool cacheKept = !keptCache.isEmpty() && QFileInfo::exists(keptCache + QStringLiteral("/speech"));
    if (cacheKept) copyFolder(keptCache, appCache);
    if (!rig.start()) return 1;
    testing::TalkKey& keys = rig.keys;
    testing::RealApp& app = rig.app;
    testing::ForeignApp field;
    if (!field.start(QStringLiteral("zenity"),
                     {QStringLiteral("--entry"), QStringLiteral("--title=Entry")}) ||
        !keys.waitForActive(field.pid()) || !field.fieldShows(QString(), 30000)) {
        std::fprintf(stderr, "the field did not come up focused\n");
        return 1;
    }
    // Speech as a user speaks it: a take whose words reach the app all at once costs it less than
    // one it follows as they come.
    const bool realTime = qEnvironmentVariable("TALVOREN_BENCH_REALTIME") != QLatin1String("0");
    const QByteArray take = bench::fiveSecondTake();
    const qint64 pid = app.pid();
    // The app starts no take while it still processes the last one (its history item is written
    // before it is idle again): each take waits for the tray icon to show idle, as a user would.
    settle(3000);
    const QByteArray idleIcon = app.trayIcon();
    if (idleIcon.isEmpty()) std::fprintf(stderr, "the tray icon could not be read\n");
    const auto waitIdle = [&] {
        if (!testing::waitFor([&] { return app.trayIcon() == idleIcon; }, 30000))
            std::fprintf(stderr, "the app did not come back to idle\n");
    };
    const auto takeOne = [&]() {
        waitIdle();
        const qsizetype before = app.history().size();
        app.answer(QStringLiteral("meet at noon tomorrow"), QStringLiteral("Meet at noon tomorrow."));
        if (!keys.dictate(app, take, realTime)) {
            std::fprintf(stderr, "a take did not start recording\n");
            return false;
        }
        if (!testing::waitFor([&] { return app.history().size() == before + 1; }, 30000)) {
            std::fprintf(stderr, "a take left no history item\n");
            return false;
        }
        return true;
    };
    // With TALVOREN_BENCH_SMAPS=PREFIX, the app's memory map at each step, for finding what grew.
    const auto keepMap = [&](const QString& step) {
        if (!qEnvironmentVariableIsSet("TALVOREN_BENCH_SMAPS")) return;
        QFile in(QStringLiteral("/proc/%1/smaps").arg(pid));
        QFile out(qEnvironmentVariable("TALVOREN_BENCH_SMAPS") + QLatin1Char('-') + step);
        if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly)) out.write(in.readAll());
    };
    const int settleMs = qEnvironmentVariableIsSet("TALVOREN_BENCH_SETTLE_MS")
                             ? qEnvironmentVariableIntValue("TALVOREN_BENCH_SETTLE_MS")
                             : 40000;

    benchmark::RegisterBenchmark("AppMemory/FirstTakeThenFive",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         settle(3000);
                                         state.counters["before_rss_MB"] = statusMegabytes(pid, "VmRSS:");
                                         state.counters["before_anon_MB"] = statusMegabytes(pid, "RssAnon:");
                                         if (!takeOne())
                                             return state.SkipWithError("the first take did not finish");
                                         settle(settleMs);
                                         state.counters["first_rss_MB"] = statusMegabytes(pid, "VmRSS:");
                                         state.counters["first_anon_MB"] = statusMegabytes(pid, "RssAnon:");
                                         keepMap(QStringLiteral("first"));
                                         for (int i = 0; i < 5; ++i)
                                             if (!takeOne())
                                                 return state.SkipWithError("a later take did not finish");
                                         settle(settleMs);
                                         state.counters["six_rss_MB"] = statusMegabytes(pid, "VmRSS:");
                                         state.counters["six_anon_MB"] = statusMegabytes(pid, "RssAnon:");
                                         keepMap(QStringLiteral("six"));
                                         state.counters["peak_rss_MB"] = statusMegabytes(pid, "VmHWM:");
                                     }
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    // The machine's load at the moment, to read the figures beside it.
    const auto loadAverage = [] {
        double load = -1;
        std::ifstream(std::string("/proc/loadavg")) >> load;
        return load;
    };
    const qint64 xServer = bench::xServerPid();
    // One take spoken in full: its CPU share of one core over the whole take, from the key press to
    // its history line (the app's, its children's and the X server's together, and each apart), and
    // the resident peak above `before` sampled every 50 ms while it lasts.
    const auto measuredTake = [&](benchmark::State& state, const QByteArray& pcm, const std::string& name,
                                  double before) {
        std::atomic<bool> sampling{true};
        std::atomic<double> peak{0};
        std::thread sampler([&] {
            while (sampling.load()) {
                peak.store(std::max(peak.load(), bench::residentMB(pid)));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        waitIdle();
        const qsizetype entries = app.history().size();
        app.answer(QStringLiteral("meet at noon tomorrow"), QStringLiteral("Meet at noon tomorrow."));
        const double appBefore = bench::cpuSeconds(pid);
        const double childrenBefore = bench::childrenCpuSeconds(pid);
        const double xBefore = xServer > 0 ? bench::cpuSeconds(xServer) : 0;
        QElapsedTimer whole;
        whole.start();
        const bool done = keys.dictate(app, pcm, realTime).has_value() &&
                          testing::waitFor([&] { return app.history().size() == entries + 1; }, 30000);
        const double seconds = whole.elapsed() / 1000.0;
        const double app_ = bench::cpuSeconds(pid) - appBefore;
        const double children = bench::childrenCpuSeconds(pid) - childrenBefore;
        const double x = xServer > 0 ? bench::cpuSeconds(xServer) - xBefore : 0;
        settle(3000);
        sampling.store(false);
        sampler.join();
        state.counters[name + "_cpu_pct"] = 100 * (app_ + children + x) / seconds;
        state.counters[name + "_app_pct"] = 100 * app_ / seconds;
        state.counters[name + "_children_pct"] = 100 * children / seconds;
        state.counters[name + "_x_pct"] = 100 * x / seconds;
        state.counters[name + "_peak_MB"] = peak.load() - before;
        state.counters[name + "_after3s_MB"] = bench::residentMB(pid) - before;
        state.counters[name + "_load"] = loadAverage();
        keepMap(QString::fromStdString(name));
        return done;
    };
    benchmark::RegisterBenchmark(
        "AppTake/LongTakes",
        [&](benchmark::State& state) {
            for (auto _ : state) {
                settle(3000);
                const double before = bench::residentMB(pid);
                state.counters["before_rss_MB"] = before;
                keepMap(QStringLiteral("long-before"));
                // The first take after the launch also loads the recogniser; the same 10 s again
                // shows what a take costs the running app.
                if (!measuredTake(state, testing::floatsToPcm(bench::recordedTake(10)), "take10s", before) ||
                    !measuredTake(state, testing::floatsToPcm(bench::recordedTake(60)), "take60s", before) ||
                    !measuredTake(state, testing::floatsToPcm(bench::recordedTake(10)), "again10s", before))
                    return state.SkipWithError("a long take did not finish");
                int finished = 3;
                for (int i = 0; i < 7; ++i)
                    finished += takeOne() ? 1 : 0;
                state.counters["takes_finished"] = finished;
                settle(settleMs);
                keepMap(QStringLiteral("long-ten"));
                state.counters["ten_after40s_MB"] = bench::residentMB(pid) - before;
            }
        })
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    // Ten takes a few seconds apart from the launch on, as a user who has just installed dictates:
    // each take's resident peak above the app before the first, and the worst of them.
    benchmark::RegisterBenchmark("AppTake/TenInARow",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         const double before = bench::residentMB(pid);
                                         state.counters["before_rss_MB"] = before;
                                         double worst = 0, dearest = 0;
                                         for (int i = 0; i < 10; ++i) {
                                             const std::string name = "take" + std::to_string(i + 1);
                                             if (!measuredTake(state, take, name, before))
                                                 return state.SkipWithError("a take did not finish");
                                             worst =
                                                 std::max(worst, double(state.counters[name + "_peak_MB"]));
                                             dearest =
                                                 std::max(dearest, double(state.counters[name + "_cpu_pct"]));
                                         }
                                         state.counters["worst_peak_MB"] = worst;
                                         state.counters["worst_cpu_pct"] = dearest;
                                     }
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    if (!keptCache.isEmpty() && !cacheKept) copyFolder(appCache, keptCache);
    benchmark::Shutdown();
    return 0;
}

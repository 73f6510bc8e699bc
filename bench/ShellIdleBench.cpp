// What the running app costs while nobody dictates: it starts in a home of its own, settles for
// 5 s, then /proc is sampled once a second for 30 s. Reports the share of one core and the
// resident memory (the targets: under 1 % and under 80 MB).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

namespace {

// User plus system time of the process, in clock ticks.
double cpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toDouble() + fields.value(12).toDouble();
}

double residentMB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

void BM_IdleApp(benchmark::State& state) {
    QTemporaryDir home, runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        QSettings conf(home.filePath(".config/Talvoren/Talvoren.conf"), QSettings::IniFormat);
        conf.setValue("onboarded", true);
        conf.setValue("showInDock", false);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    env.insert("XDG_STATE_HOME", home.filePath(".local/state"));
    env.insert("XDG_CACHE_HOME", home.filePath(".cache"));
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    if (!env.contains("DISPLAY")) env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(TALVOREN_BINARY_PATH), {});
    if (!app.waitForStarted(10000)) {
        state.SkipWithError("talvoren did not start");
        return;
    }
    const qint64 pid = app.processId();
    const double hz = double(sysconf(_SC_CLK_TCK));
    double cpu = 0, rss = 0;
    for (auto _ : state) {
        QThread::sleep(5);
        const double start = cpuTicks(pid);
        double peak = 0;
        for (int second = 0; second < 30; ++second) {
            QThread::sleep(1);
            peak = std::max(peak, residentMB(pid));
        }
        const double end = cpuTicks(pid);
        if (start < 0 || end < 0) {
            state.SkipWithError("talvoren ended while idle");
            break;
        }
        cpu = (end - start) / hz / 30.0 * 100.0;
        rss = peak;
    }
    state.counters["cpu_percent"] = cpu;
    state.counters["rss_mb"] = rss;
    app.terminate();
    if (!app.waitForFinished(5000)) app.kill();
}
BENCHMARK(BM_IdleApp)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

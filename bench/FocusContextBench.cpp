// Latency of the focused-field snapshot, taken at the start of every take, against our probe
// window. Run under scripts/with-services (it needs the X display and the AT-SPI bus).
#include "platform/Accessibility.h"
#include "platform/Workspace.h"
#include "settings/FocusContext.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace talvoren;

namespace {

// Measures how long reading another application's focused field takes, with and without its text.
// The main function starts a probe process, waits for it to be frontmost with a readable focused
// role, fills its field and then runs the benchmarks, which share the application found here.
std::optional<RunningApplication> probeApp;

void BM_CaptureNames(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(FocusContext::capture(probeApp, false));
}
BENCHMARK(BM_CaptureNames)->Unit(benchmark::kMillisecond);

void BM_CaptureWithText(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(FocusContext::capture(probeApp, true));
}
BENCHMARK(BM_CaptureWithText)->Unit(benchmark::kMillisecond);

void BM_VisibleText(benchmark::State& state) {
    // Captured once outside the loop, so only the text read is timed.
    const auto element = FocusContext::capture(probeApp, false).element;
    for (auto _ : state)
        benchmark::DoNotOptimize(FocusContext::visibleText(probeApp, element, 4000));
}
BENCHMARK(BM_VisibleText)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Has to precede QApplication, which picks its platform plugin when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("no X display; run through scripts/with-services\n", stderr);
        // Zero, so a run without a display does not count as a failure.
        return 0;
    }
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The copied environment may carry the offscreen value set above; the probe needs a real X
    // window.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(TALVOREN_FOCUS_PROBE), {QStringLiteral("--title"), QStringLiteral("Bench")});
    // One budget for both loops: if the first line takes 4 s, 11 s remain for the focus.
    QDeadlineTimer deadline(15000);
    while (!probe.canReadLine() && !deadline.hasExpired())
        probe.waitForReadyRead(100);
    while (!deadline.hasExpired()) {
        probeApp = Workspaces::system().frontmostApplication();
        if (probeApp && probeApp->processIdentifier == probe.processId() &&
            FocusContext::capture(probeApp, false).role)
            break;
        app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    probe.write("text Dictated words land right after this sentence\n");
    probe.waitForReadyRead(5000);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Ends the probe's input; if it still runs after 5 s, QProcess's destructor kills it.
    probe.closeWriteChannel();
    probe.waitForFinished(5000);
    return 0;
}

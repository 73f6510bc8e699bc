#include "WidgetBenchMain.h"

#include "onboarding/DemoReplay.h"
#include "onboarding/OnboardingView.h"
#include "ui/FramePresenter.h"
#include "ui/HomeKit.h"

#include "../tests/onboarding/OnboardingFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <ctime>

// Main-thread CPU per animation tick of the welcome step, the window on a real X server (run
// inside scripts/with-services): the clock moves a 30th of a second and the waves and the demo
// take their tick as their timers would, then the frame is put. Over whole loops of the demo, so
// listening, polishing and the still moments all count. Without a display it skips.
namespace talvoren {
namespace {

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BM_WelcomeTick(benchmark::State& state) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X display: run inside scripts/with-services");
        return;
    }
    testing::OnboardingFixture f;
    QDateTime now = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addSecs(8000);
    OnboardingServices services = f.services();
    services.now = [&now] { return now; };
    OnboardingView view(services, 0, [] {});
    view.show();
    QElapsedTimer wait;
    wait.start();
    while (!(view.windowHandle() && view.windowHandle()->isExposed()) && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    auto* waves = view.findChild<WaveBackdrop*>(QStringLiteral("waves"));
    DemoReplay* demo = nullptr;
    for (QWidget* w : view.findChildren<QWidget*>())
        if (!demo) demo = dynamic_cast<DemoReplay*>(w);
    if (!waves || !demo) {
        state.SkipWithError("no waves or demo on the welcome step");
        return;
    }
    // Past the step's entrance.
    for (int i = 0; i < 60; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    int tick = 0;
    const quint64 putBefore = FramePresenter::framesPut(&view);
    double cpu = 0;
    for (auto _ : state) {
        now = now.addMSecs(tick % 3 == 2 ? 34 : 33);
        const double start = threadSeconds();
        // The waves take every other tick, the demo every tick it changes on.
        if (tick % 2 == 0) waves->advance();
        demo->advance();
        QCoreApplication::sendPostedEvents();
        cpu += threadSeconds() - start;
        ++tick;
        // Lets the X server and the window manager keep up, as between real ticks.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    state.counters["cpu_us_per_tick"] = cpu / double(state.iterations()) * 1e6;
    state.counters["frames_per_tick"] =
        double(FramePresenter::framesPut(&view) - putBefore) / double(state.iterations());
    state.counters["percent_at_30_ticks"] = cpu / double(state.iterations()) * 30 * 100;
}
// 16 s of the demo's time: two whole loops.
BENCHMARK(BM_WelcomeTick)->Iterations(480)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace talvoren

int main(int argc, char** argv) {
    return talvoren::runWidgetBenchmarks(argc, argv);
}

#include "ProcessCost.h"

#include "indicator/CaptionsCard.h"
#include "indicator/FrameClock.h"
#include "indicator/PillController.h"
#include "indicator/PillPanel.h"
#include "indicator/PillView.h"
#include "platform/ScreenReader.h"
#include "settings/AppSettings.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

// CPU used per second of wall time while the indicator animates on the real panel, and while it
// is hidden. Run inside scripts/with-services it draws on Xvfb with a window manager, as on a
// desktop, and the X server's share of the work is counted apart and in the total; without a
// display it falls back to the offscreen platform, where nothing reaches an X server.
namespace talvoren {
namespace {

struct Silent final : ScreenReader {
    bool isRunning() const override { return false; }
    void announce(const QString&) override {}
    void announceProgress(const QString&) override {}
};
struct Still final : MotionSettings {
    bool reduceMotion() const override { return false; }
    bool lowPower() const override { return false; }
};

double processSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU time of every thread of `pid` in seconds, from the scheduler's nanosecond counts: the X
// server's few milliseconds a second are lost in the 10 ms ticks of /proc/PID/stat.
double threadSeconds(qint64 pid) {
    double total = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly)) total += stat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}

// Seconds of wall time per measurement: long enough that a frame more or less does not show.
constexpr double window = 2.0;

struct Share {
    double app = 0;
    double xServer = 0;
    double wall = 0;
};

// Runs the event loop for `seconds` while levels arrive as the recorder would send them.
Share cpuShare(PillController& controller, double seconds, bool feed) {
    static const qint64 xServer = bench::xServerPid();
    QTimer levels;
    QElapsedTimer wall;
    wall.start();
    QObject::connect(&levels, &QTimer::timeout, [&] {
        const double t = wall.elapsed() / 1000.0;
        const float level =
            static_cast<float>((std::sin(1.3 * t) * 0.4 + 0.6) * std::max(std::sin(9 * t), 0.0));
        controller.model().push(level);
        controller.model().pushBands({level * 0.9f, level * 0.7f, level * 0.5f});
    });
    if (feed) levels.start(43);
    const double cpuStart = processSeconds();
    const double xStart = xServer > 0 ? threadSeconds(xServer) : 0;
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double wallSeconds = wall.elapsed() / 1000.0;
    return {(processSeconds() - cpuStart) / wallSeconds,
            xServer > 0 ? (threadSeconds(xServer) - xStart) / wallSeconds : 0, wallSeconds};
}

struct Rig {
    testing::MemoryPreferences standard;
    testing::MemoryPreferences scratch;
    testing::MemorySecretStore secrets;
    AppSettings settings{standard, scratch, secrets,
                         LocaleInfo{QStringLiteral("US"), {QStringLiteral("en-US")}}};
    Silent reader;
    Still motion;
    QtPillTimers timers;
    PillController controller{PillController::Services{&settings, &reader, &motion, &timers, {}, {}}};
};

// The shares of the benchmark's runs of `window` seconds each, added up; `runs` counts them.
Share summedShares(benchmark::State& state, PillController& controller, int& runs) {
    Share share;
    for (auto _ : state) {
        const Share one = cpuShare(controller, window, true);
        share.app += one.app;
        share.xServer += one.xServer;
        share.wall += one.wall;
        ++runs;
    }
    return share;
}

void BM_IndicatorAnimating(benchmark::State& state) {
    Rig rig;
    rig.settings.setIndicatorStyle(static_cast<IndicatorStyle>(state.range(0)));
    rig.settings.setShowCaptions(state.range(1) != 0);
    rig.controller.showRecording(DictationMode::dictation, false, std::nullopt);
    rig.controller.model().setLiveText(QStringLiteral("so I was thinking we could meet on Wednesday"));
    // The first second of a take paints the drawings' cached layers; reported apart from the
    // steady state.
    const double first = cpuShare(rig.controller, 1.0, true).app;
    const quint64 framesBefore = rig.controller.panel().view().frameClock().frames();
    const quint64 putBefore = rig.controller.panel().framesPut();
    int runs = 0;
    const Share share = summedShares(state, rig.controller, runs);
    const quint64 frames = rig.controller.panel().view().frameClock().frames() - framesBefore;
    state.counters["cpu_percent_of_core"] = 100 * share.app / runs;
    state.counters["x_server_percent"] = 100 * share.xServer / runs;
    state.counters["total_percent"] = 100 * (share.app + share.xServer) / runs;
    state.counters["first_second_cpu_percent"] = 100 * first;
    state.counters["frames_per_second"] = static_cast<double>(frames) / share.wall;
    // Frames put into the X window directly rather than through the toolkit's painting.
    state.counters["direct_frames_percent"] =
        frames ? 100.0 * static_cast<double>(rig.controller.panel().framesPut() - putBefore) / frames : 0;
    state.SetLabel(toRaw(static_cast<IndicatorStyle>(state.range(0))).toStdString() +
                   (state.range(1) ? " with captions" : ""));
}

void BM_IndicatorHidden(benchmark::State& state) {
    Rig rig;
    rig.controller.showRecording(DictationMode::dictation, false, std::nullopt);
    rig.controller.hide();
    cpuShare(rig.controller, 0.5, false); // the fade-out ends
    const quint64 framesBefore = rig.controller.panel().view().frameClock().frames();
    double share = 0;
    int runs = 0;
    for (auto _ : state) {
        share += cpuShare(rig.controller, 1.0, false).app; // no take: no levels arrive
        ++runs;
    }
    state.counters["cpu_percent_of_core"] = 100 * share / runs;
    state.counters["frames"] =
        static_cast<double>(rig.controller.panel().view().frameClock().frames() - framesBefore);
}

// Counts what one widget goes through: paints, resizes and moves.
struct WidgetEvents : QObject {
    int paints = 0;
    int resizes = 0;
    int moves = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        resizes += event->type() == QEvent::Resize;
        moves += event->type() == QEvent::Move;
        return false;
    }
};

// The first `count` words of a take that goes on past what the card holds, as the live preview
// hears them.
QString spokenWords(int count) {
    static const QStringList speech =
        QStringLiteral("so I was thinking we could meet on Wednesday um no wait Thursday afternoon to go "
                       "over the budget and the hiring plan for the second quarter and then maybe "
                       "talk about the offsite in March if everyone can make it")
            .split(QLatin1Char(' '));
    QStringList words;
    for (int k = 0; k < count; ++k)
        words << speech[k % speech.size()];
    return words.join(QLatin1Char(' '));
}

// A take with captions on as the live preview feeds it: the words grow by one to three four
// times a second, past what the card's three lines hold. What each caption update costs on the
// main thread and in the X server, over the same take with a caption that stays.
void BM_IndicatorLiveCaptions(benchmark::State& state) {
    Rig rig;
    rig.settings.setShowCaptions(true);
    rig.controller.showRecording(DictationMode::dictation, false, std::nullopt);
    PillModel& model = rig.controller.model();
    const bool live = state.range(0) != 0;
    int spoken = 6;
    auto caption = [&] { return spokenWords(spoken); };
    model.setLiveText(caption());
    QTimer updates;
    double updateCpu = 0;
    int updateCount = 0;
    QObject::connect(&updates, &QTimer::timeout, [&] {
        spoken += 1 + updateCount % 3;
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        model.setLiveText(caption());
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        updateCpu += double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
        ++updateCount;
    });
    cpuShare(rig.controller, 1.0, true);
    CaptionsCard* card = rig.controller.panel().view().captionsCard();
    WidgetEvents events;
    if (card) card->installEventFilter(&events);
    const quint64 drawingsBefore = card ? card->drawings() : 0;
    if (live) updates.start(250);
    updateCpu = 0;
    updateCount = 0;
    int runs = 0;
    const Share share = summedShares(state, rig.controller, runs);
    state.counters["cpu_percent_of_core"] = 100 * share.app / runs;
    state.counters["x_server_percent"] = 100 * share.xServer / runs;
    state.counters["total_percent"] = 100 * (share.app + share.xServer) / runs;
    state.counters["updates"] = updateCount;
    // The model's change handled at once (layout, measuring); painting follows in the frames.
    state.counters["sync_ms_per_update"] = updateCount ? 1000 * updateCpu / updateCount : 0;
    state.counters["card_paints_per_s"] = events.paints / share.wall;
    // The card's drawing made afresh; the other paints copy it.
    state.counters["card_drawings_per_s"] =
        card ? static_cast<double>(card->drawings() - drawingsBefore) / share.wall : 0;
    state.counters["card_resizes"] = events.resizes;
    state.counters["card_moves"] = events.moves;
    state.SetLabel(live ? "caption growing 4/s" : "caption still");
}

// A frame, after `text` reached the model unless it is empty; apart, so that callgrind's
// --toggle-collect='*captionFrame*' counts the frames alone.
[[gnu::noinline]] void captionFrame(PillModel& model, FrameClock& clock, const QString& text) {
    if (!text.isEmpty()) model.setLiveText(text);
    Q_EMIT clock.frame();
}

// One frame of a take with captions on, put into the panel's window as the frame clock would: with
// the caption as it was (arg 0) or after a new partial result (arg 1), as a count of instructions
// under callgrind tells apart from the machine's load.
void BM_IndicatorCaptionFrame(benchmark::State& state) {
    Rig rig;
    rig.settings.setShowCaptions(true);
    rig.controller.showRecording(DictationMode::dictation, false, std::nullopt);
    PillModel& model = rig.controller.model();
    int spoken = 40;
    auto caption = [&] { return spokenWords(spoken); };
    model.setLiveText(caption());
    // The fade in and the card's entrance end; the style view keeps the frames running.
    cpuShare(rig.controller, 1.0, false);
    FrameClock& clock = rig.controller.panel().view().frameClock();
    clock.stop();
    const bool update = state.range(0) != 0;
    for (auto _ : state) {
        const QString text = update ? (++spoken, caption()) : QString();
        captionFrame(model, clock, text);
    }
    state.SetLabel(update ? "after a new caption" : "caption unchanged");
}

// The drawing alone: one frame of the style view painted into an image, per frame.
void BM_IndicatorFramePaint(benchmark::State& state) {
    Rig rig;
    rig.settings.setIndicatorStyle(static_cast<IndicatorStyle>(state.range(0)));
    rig.controller.showRecording(DictationMode::dictation, false, std::nullopt);
    QWidget* view = rig.controller.panel().view().styleView();
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    int k = 0;
    for (auto _ : state) {
        const double t = ++k / 60.0;
        rig.controller.model().push(static_cast<float>(0.5 + 0.4 * std::sin(3 * t)));
        image.fill(Qt::transparent);
        view->render(&image, {}, {}, QWidget::DrawChildren);
    }
    state.SetLabel(toRaw(static_cast<IndicatorStyle>(state.range(0))).toStdString());
}

BENCHMARK(BM_IndicatorFramePaint)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndicatorAnimating)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0}})
    ->Args({0, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_IndicatorLiveCaptions)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_IndicatorCaptionFrame)->Arg(0)->Arg(1)->Iterations(240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndicatorHidden)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace talvoren

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

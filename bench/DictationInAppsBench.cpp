// From the talk key's release to the cleaned text in a GTK field, as a user sees it: the real
// talvoren executable, a provider on 127.0.0.1 that answers at once, a 5 s take spoken into the
// virtual microphone, and a zenity entry as the field. The text counts as there when the
// accessibility bus reports it inserted, as a screen reader hears it. One take per repetition.
//
// Run inside scripts/with-services (Xvfb with a window manager, the sound server, the keyring):
//   scripts/with-services build/test/bench/DictationInAppsBench [--qt-field]
// --qt-field measures into our Qt probe's line edit instead, for comparison.
#include "RealAppBench.h"
#include "settings/Diagnostics.h"
#include "support/ProbeWindow.h"
#include "support/RealApp.h"
#include "support/TestAudio.h"
#include "support/VirtualMic.h"
#include "support/WaitFor.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace talvoren;

namespace {

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (!bench::usePrivateHome()) return 1;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication qapp(argc, argv);
    const bool qtField = QCoreApplication::arguments().contains(QStringLiteral("--qt-field"));
    benchmark::Initialize(&argc, argv);

    bench::RealAppRig rig(QStringLiteral(TALVOREN_BINARY_PATH));
    if (!rig.start()) return 1;
    testing::TalkKey& keys = rig.keys;
    testing::RealApp& app = rig.app;
    app.answer(QStringLiteral("meet at noon tomorrow"), QStringLiteral("Meet at noon tomorrow."));
    testing::ForeignApp field;
    const bool started = qtField ? field.start(QStringLiteral(TALVOREN_FOCUS_PROBE),
                                               {QStringLiteral("--title"), QStringLiteral("Probe")},
                                               {QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")})
                                 : field.start(QStringLiteral("zenity"),
                                               {QStringLiteral("--entry"), QStringLiteral("--title=Entry")});
    if (!started || !keys.waitForActive(field.pid()) || !field.fieldShows(QString(), 30000)) {
        std::fprintf(stderr, "the field did not come up focused\n");
        return 1;
    }
    testing::InsertWatch watch(field.pid());
    if (!watch.isListening()) {
        std::fprintf(stderr, "cannot listen on the accessibility bus\n");
        return 1;
    }
    const QByteArray take = bench::fiveSecondTake();

    std::vector<double> seen;
    benchmark::RegisterBenchmark(
        qtField ? "ReleaseToTextInQtField/5sTake" : "ReleaseToTextInGtkField/5sTake",
        [&](benchmark::State& state) {
            for (auto _ : state) {
                while (watch.next(0)) {
                }
                const qsizetype before = app.history().size();
                app.answer(QStringLiteral("meet at noon tomorrow"), QStringLiteral("Meet at noon tomorrow."));
                if (!keys.dictate(app, take)) {
                    state.SkipWithError("no take began");
                    break;
                }
                const std::optional<double> at = watch.next(20000);
                if (!at) {
                    state.SkipWithError("no text reached the field");
                    break;
                }
                const double ms = *at - keys.lastReleaseMs();
                seen.push_back(ms);
                state.SetIterationTime(ms / 1000.0);
                // The take is over before the next begins.
                testing::waitFor([&] { return app.history().size() == before + 1; }, 20000);
            }
        })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(10)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics(
            "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics(
            "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Inside the app: its own trace of each take, from the end of recording to the paste keystroke.
    Diagnostics::waitForWrites();
    std::vector<double> total, transcribe, polish, insert;
    for (const DictationTrace& trace : Diagnostics::recent(app.logFolder(), 10)) {
        total.push_back(trace.totalMs);
        transcribe.push_back(trace.transcribeMs);
        polish.push_back(trace.polishMs);
        insert.push_back(trace.insertMs);
    }
    std::fprintf(
        stderr,
        "release to text in the field: median %.1f ms, range %.1f-%.1f ms over %zu takes\n"
        "inside the app (trace, median): total %.0f ms = transcribe %.0f + polish %.0f, insert %.0f ms\n",
        median(seen), seen.empty() ? 0 : *std::min_element(seen.begin(), seen.end()),
        seen.empty() ? 0 : *std::max_element(seen.begin(), seen.end()), seen.size(), median(total),
        median(transcribe), median(polish), median(insert));
    return 0;
}

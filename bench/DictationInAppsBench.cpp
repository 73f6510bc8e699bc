// From the talk key's release to the cleaned text in a GTK field, as a user sees it: the real
// talvoren executable, a provider on 127.0.0.1 that answers at once, a 5 s take spoken into the
// virtual microphone, and a zenity entry as the field. The text counts as there when the
// accessibility bus reports it inserted, as a screen reader hears it. One take per repetition.
//
// Run inside scripts/with-services (Xvfb with a window manager, the sound server, the keyring):
//   scripts/with-services build/test/bench/DictationInAppsBench [--qt-field]
// --qt-field measures into our Qt probe's line edit instead, for comparison.
//
// ReleaseToRequest/60sTake: a 60 s take reaching the microphone as it is spoken, with the key held, from the
// key's release to the last transcription request that reaches the provider after it (the take's tail, cut
// into chunks at its pauses while it was spoken), which is what the user waits on before any text can come.
// TALVOREN_BENCH_BINARY names another talvoren executable to measure (an earlier build).
#include "RealAppBench.h"
#include "RecordedTake.h"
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

// Besides the mean and median of the repetitions, the fastest and the slowest.
void withRange(benchmark::internal::Benchmark* bench) {
    bench
        ->ComputeStatistics(
            "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics(
            "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

} // namespace

int main(int argc, char** argv) {
    if (!bench::usePrivateHome()) return 1;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication qapp(argc, argv);
    const bool qtField = QCoreApplication::arguments().contains(QStringLiteral("--qt-field"));
    benchmark::Initialize(&argc, argv);

    bench::RealAppRig rig(qEnvironmentVariableIsSet("TALVOREN_BENCH_BINARY")
                              ? qEnvironmentVariable("TALVOREN_BENCH_BINARY")
                              : QStringLiteral(TALVOREN_BINARY_PATH));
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
    withRange(benchmark::RegisterBenchmark(
                  qtField ? "ReleaseToTextInQtField/5sTake" : "ReleaseToTextInGtkField/5sTake",
                  [&](benchmark::State& state) {
                      for (auto _ : state) {
                          while (watch.next(0)) {
                          }
                          const qsizetype before = app.history().size();
                          app.answer(QStringLiteral("meet at noon tomorrow"),
                                     QStringLiteral("Meet at noon tomorrow."));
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
                  ->Unit(benchmark::kMillisecond));
    std::vector<double> toRequest;
    const QByteArray longTake = testing::floatsToPcm(bench::recordedTake(60));
    withRange(benchmark::RegisterBenchmark(
                  "ReleaseToRequest/60sTake",
                  [&](benchmark::State& state) {
                      for (auto _ : state) {
                          const qsizetype before = app.history().size();
                          const qsizetype requestsBefore = app.transcriptionTimes().size();
                          app.answer(QStringLiteral("meet at noon tomorrow"),
                                     QStringLiteral("Meet at noon tomorrow."));
                          if (!keys.dictate(app, longTake, true)) {
                              state.SkipWithError("no take began");
                              break;
                          }
                          const double released = keys.lastReleaseMs();
                          if (!testing::waitFor([&] { return app.history().size() == before + 1; }, 30000)) {
                              state.SkipWithError("the take left no history item");
                              break;
                          }
                          const QList<double> times = app.transcriptionTimes().mid(requestsBefore);
                          double last = -1;
                          int after = 0;
                          for (double at : times)
                              if (at >= released) {
                                  last = std::max(last, at);
                                  ++after;
                              }
                          if (last < 0) {
                              state.SkipWithError("no transcription request followed the release");
                              break;
                          }
                          toRequest.push_back(last - released);
                          state.SetIterationTime((last - released) / 1000.0);
                          state.counters["requests"] = double(times.size());
                          state.counters["after_release"] = after;
                          const QList<DictationTrace> trace = Diagnostics::recent(app.logFolder(), 1);
                          if (!trace.isEmpty()) {
                              state.counters["chunks"] = trace.first().chunks;
                              state.counters["audio_s"] = trace.first().audioSeconds;
                              state.counters["transcribe_ms"] = trace.first().transcribeMs;
                          }
                      }
                  })
                  ->UseManualTime()
                  ->Iterations(1)
                  ->Repetitions(qEnvironmentVariableIsSet("TALVOREN_BENCH_REPETITIONS")
                                    ? qEnvironmentVariableIntValue("TALVOREN_BENCH_REPETITIONS")
                                    : 5)
                  ->ReportAggregatesOnly(true)
                  ->Unit(benchmark::kMillisecond));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Inside the app: its own trace of each take, from the end of recording to the paste keystroke.
    Diagnostics::waitForWrites();
    std::vector<double> total, transcribe, polish, insert;
    for (const DictationTrace& trace : Diagnostics::recent(app.logFolder(), 20)) {
        // The 5 s takes only.
        if (trace.audioSeconds > 10 || total.size() == 10) continue;
        total.push_back(trace.totalMs);
        transcribe.push_back(trace.transcribeMs);
        polish.push_back(trace.polishMs);
        insert.push_back(trace.insertMs);
    }
    if (!toRequest.empty())
        std::fprintf(
            stderr,
            "60 s take, release to the last transcription request: median %.1f ms, range %.1f-%.1f ms\n",
            median(toRequest), *std::min_element(toRequest.begin(), toRequest.end()),
            *std::max_element(toRequest.begin(), toRequest.end()));
    if (seen.empty()) return 0;
    std::fprintf(
        stderr,
        "release to text in the field: median %.1f ms, range %.1f-%.1f ms over %zu takes\n"
        "inside the app (trace, median): total %.0f ms = transcribe %.0f + polish %.0f, insert %.0f ms\n",
        median(seen), seen.empty() ? 0 : *std::min_element(seen.begin(), seen.end()),
        seen.empty() ? 0 : *std::max_element(seen.begin(), seen.end()), seen.size(), median(total),
        median(transcribe), median(polish), median(insert));
    return 0;
}

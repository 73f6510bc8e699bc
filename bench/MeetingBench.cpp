// Local cost of after-meeting processing, as audio seconds handled per second of work (a multiple
// of real time): speech regions, voice prints, speaker separation and echo removal.
#include "meetings/Diarization.h"
#include "meetings/MeetingProcessor.h"
#include "meetings/MeetingTurns.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace talvoren {
namespace {

constexpr double minutes = 10;

struct Track {
    std::vector<float> samples;
    std::vector<double> starts;
    std::vector<double> ends;
};

// A call side of two voices taking turns of 3 to 9 s with pauses of 0.5 to 2 s: voiced harmonics
// of each voice's own pitch under a syllable-rate envelope, over a little noise.
const Track& callSide() {
    static const Track track = [] {
        Track t;
        std::mt19937 random(11);
        std::uniform_real_distribution<double> turn(3, 9), pause(0.5, 2), noise(-0.002, 0.002);
        const size_t total = size_t(minutes * 60 * 16000);
        int speaker = 0;
        while (t.samples.size() < total) {
            const size_t pauseLength = size_t(pause(random) * 16000);
            for (size_t i = 0; i < pauseLength; ++i)
                t.samples.push_back(float(noise(random)));
            t.starts.push_back(double(t.samples.size()) / 16000);
            const double pitch = speaker == 0 ? 110 : 210;
            const size_t length = size_t(turn(random) * 16000);
            for (size_t i = 0; i < length; ++i) {
                const double time = double(i) / 16000;
                const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * time);
                double v = 0;
                for (int h = 1; h <= 8; ++h)
                    v += std::sin(2 * M_PI * pitch * h * time) / h;
                t.samples.push_back(float(0.1 * envelope * v + noise(random)));
            }
            t.ends.push_back(double(t.samples.size()) / 16000);
            speaker = 1 - speaker;
        }
        return t;
    }();
    return track;
}

void reportRealTime(benchmark::State& state, double seconds) {
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void SpeechRegions(benchmark::State& state) {
    const Track& t = callSide();
    for (auto _ : state)
        benchmark::DoNotOptimize(MeetingTurns::speechRegions(t.samples, 0.4, 0.15, 0.35));
    reportRealTime(state, double(t.samples.size()) / 16000);
}
BENCHMARK(SpeechRegions)->Unit(benchmark::kMillisecond);

void VoicePrints(benchmark::State& state) {
    const Track& t = callSide();
    QList<Diarization::TurnTime> first, second;
    for (size_t i = 0; i < t.starts.size(); ++i)
        (i % 2 ? second : first) << Diarization::TurnTime{t.starts[i], t.ends[i]};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Diarization::voiceprint(t.samples, first));
        benchmark::DoNotOptimize(Diarization::voiceprint(t.samples, second));
    }
    reportRealTime(state, double(t.samples.size()) / 16000);
}
BENCHMARK(VoicePrints)->Unit(benchmark::kMillisecond);

void SpeakerSeparation(benchmark::State& state) {
    const Track& t = callSide();
    std::optional<std::vector<int>> labels;
    for (auto _ : state)
        benchmark::DoNotOptimize(labels = Diarization::speakers(t.samples, t.starts, t.ends, 4.6f, 6));
    state.counters["speakers"] = labels ? double(*std::max_element(labels->begin(), labels->end()) + 1) : 1;
    reportRealTime(state, double(t.samples.size()) / 16000);
}
BENCHMARK(SpeakerSeparation)->Unit(benchmark::kMillisecond);

void EchoRemoval(benchmark::State& state) {
    // An hour of talk: a line every 6 s on each side, half of the microphone lines repeating the call.
    QList<MeetingProcessor::Line> lines;
    const QStringList words{"budget", "hiring",  "plan", "friday", "north",
                            "region", "numbers", "team", "ship",   "review"};
    for (int i = 0; i < 600; ++i) {
        QStringList said;
        for (int k = 0; k < 12; ++k)
            said << words[(i * 7 + k * 3) % words.size()];
        lines.append({6.0 * i, QStringLiteral("You"), said.join(' ')});
        if (i % 2) said.removeFirst();
        lines.append({6.0 * i + 1, QStringLiteral("Speaker 1"), said.join(' ')});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(MeetingProcessor::removeEcho(lines));
    reportRealTime(state, 3600);
}
BENCHMARK(EchoRemoval)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace talvoren

BENCHMARK_MAIN();

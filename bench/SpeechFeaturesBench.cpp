// Feature extraction of the on-device engines, per length of audio.
#include "speech/IndicSpeech.h"
#ifdef TALVOREN_HAVE_ONNXRUNTIME
#include "speech/WhisperModel.h"
#endif

#include <benchmark/benchmark.h>

#include <cmath>

using namespace talvoren;

namespace {

// Makes a 0.3-amplitude sine at 16,000 samples per second, so 5 s gives 80,000 samples. The step
// of 0.05 radians per sample puts it near 127 Hz.
Samples tone(double seconds) {
    Samples s(size_t(seconds * 16000));
    for (size_t i = 0; i < s.size(); ++i) s[i] = float(0.3 * std::sin(double(i) * 0.05));
    return s;
}

void IndicFeatures(benchmark::State& state) {
    const Samples audio = tone(double(state.range(0)));
    // Flat values fill the 400-sample window and the 257 by 80 filter table. Both are built before
    // the loop, so their allocation is not timed.
    std::vector<float> window(400, 1.0f), filters(257 * 80, 0.01f);
    for (auto _ : state) benchmark::DoNotOptimize(IndicSpeech::features(audio, window, filters));
    state.SetLabel(std::to_string(state.range(0)) + " s of audio");
}
BENCHMARK(IndicFeatures)->Arg(5)->Arg(30)->Unit(benchmark::kMillisecond);

#ifdef TALVOREN_HAVE_ONNXRUNTIME
void WhisperLogMel(benchmark::State& state) {
    const Samples audio = tone(30);
    // The argument here is the number of bands, while the audio stays at 30 s.
    for (auto _ : state) benchmark::DoNotOptimize(WhisperModel::logMel(audio, int(state.range(0))));
    state.SetLabel("one 30 s window, " + std::to_string(state.range(0)) + " bands");
}
BENCHMARK(WhisperLogMel)->Arg(80)->Arg(128)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();

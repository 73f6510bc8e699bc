// On-device Whisper decoding with and without the decoder's key/value cache, on an export with
// random weights and the dimensions of large-v3 turbo (built by models/make_whisper.py on the first
// run, into the folder named by TALVOREN_BENCH_MODELS or beside this program).
//
// One 30 s window decodes 120 tokens, about what a window of fluent speech holds. The counter
// "x_realtime" is seconds of audio transcribed per second of wall time (encoder included);
// "decode_ms" is the decoder's share.

#include "speech/OnnxModel.h"
#include "speech/WhisperDecoder.h"
#include "speech/WhisperModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace talvoren {
namespace {

constexpr int windowSeconds = 30;
constexpr int tokens = 120;
constexpr int64_t endOfText = 50257;

struct Fixture {
    QString folder;
    Samples audio;

    static Fixture& shared() {
        static Fixture f;
        return f;
    }

private:
    Fixture() {
        folder = qEnvironmentVariable("TALVOREN_BENCH_MODELS", QCoreApplication::applicationDirPath() +
                                                                   QStringLiteral("/whisper-random"));
        bool present = true;
        for (const QString& f : WhisperModel::files())
            present = present && QFileInfo::exists(QDir(folder).filePath(f));
        if (!present) {
            std::fprintf(stderr, "building the random-weight models in %s\n", qPrintable(folder));
            QProcess python;
            python.setProcessChannelMode(QProcess::ForwardedChannels);
            python.start(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral(TALVOREN_BENCH_MODELS_DIR "/make_whisper.py"), folder});
            if (!python.waitForFinished(-1) || python.exitCode() != 0) {
                std::fprintf(stderr, "make_whisper.py failed\n");
                std::exit(1);
            }
        }
        // Speech-like content does not matter to random weights; a chirp keeps every band busy.
        audio.resize(size_t(windowSeconds) * 16000);
        for (size_t i = 0; i < audio.size(); ++i) {
            const double t = double(i) / 16000;
            audio[i] = float(0.3 * std::sin(2 * M_PI * (200 + 100 * t) * t));
        }
    }
};

// Options that keep every pass: the thresholds would only add passes over random text.
WhisperOptions fullLength() {
    WhisperOptions o;
    o.language = QStringLiteral("en");
    o.fallbacks = 0;
    o.sampleLength = tokens;
    o.compressionRatioThreshold = std::numeric_limits<double>::infinity();
    o.logProbThreshold = -std::numeric_limits<double>::infinity();
    o.firstTokenLogProbThreshold = -std::numeric_limits<double>::infinity();
    o.noSpeechThreshold = 2;
    return o;
}

void report(benchmark::State& state, double decodeSeconds) {
    state.counters["x_realtime"] =
        benchmark::Counter(double(windowSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["decode_ms"] =
        benchmark::Counter(decodeSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["tokens_per_s"] =
        benchmark::Counter(double(tokens) * double(state.iterations()) / decodeSeconds);
}

using Clock = std::chrono::steady_clock;
double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double encodeOnce(OnnxModel& encoder, const Samples& audio) {
    const auto start = Clock::now();
    std::vector<OnnxModel::Input> inputs;
    inputs.push_back(
        {"input_features", OnnxModel::floatTensor(WhisperModel::logMel(audio, 128), {1, 128, 3000})});
    benchmark::DoNotOptimize(encoder.run(inputs, {"last_hidden_state"}));
    return since(start);
}

// The encoder alone: the same in both ways of decoding.
void WhisperEncoder30s(benchmark::State& state) {
    const Fixture& f = Fixture::shared();
    OnnxModel encoder(QDir(f.folder).filePath(WhisperModel::files()[0]), {});
    for (auto _ : state)
        encodeOnce(encoder, f.audio);
}

// <|startoftranscript|> <|en|> <|transcribe|> <|notimestamps|>
const std::vector<int64_t> prompt{50258, 50259, 50360, 50364};

int64_t best(const float* scores) {
    int64_t top = 0;
    for (int64_t id = 1; id < endOfText; ++id)
        if (scores[id] > scores[top]) top = id;
    return top;
}

// One window: the encoder, then `decode` with its output; the decoder's share is timed apart.
template <typename Decode> void window(benchmark::State& state, Decode decode) {
    const Fixture& f = Fixture::shared();
    OnnxModel encoder(QDir(f.folder).filePath(WhisperModel::files()[0]), {});
    WhisperDecoder decoder(QDir(f.folder).filePath(WhisperModel::files()[1]));
    double decodeSeconds = 0;
    for (auto _ : state) {
        std::vector<OnnxModel::Input> inputs;
        inputs.push_back(
            {"input_features", OnnxModel::floatTensor(WhisperModel::logMel(f.audio, 128), {1, 128, 3000})});
        std::vector<Ort::Value> encoded = encoder.run(inputs, {"last_hidden_state"});
        const auto start = Clock::now();
        decode(decoder, static_cast<const OrtValue*>(encoded[0]));
        decodeSeconds += since(start);
    }
    report(state, decodeSeconds);
}

// As the program decodes: the start of transcript alone, the rest of the prompt against its cache,
// then one token per run; the cross-attention keys and values come from the first run only.
void WhisperWindowWithCache(benchmark::State& state) {
    window(state, [](WhisperDecoder& decoder, const OrtValue* encoded) {
        WhisperDecoder::Run run = decoder.start({prompt[0]}, encoded);
        run = decoder.next({prompt.begin() + 1, prompt.end()}, run.state, encoded);
        for (int step = 0; step < tokens; ++step)
            run = decoder.next({best(run.row(run.rows() - 1))}, run.state, encoded);
    });
}

// Without a cache: every token runs the decoder over all tokens before it and projects the
// encoder's 1500 frames into cross-attention keys and values again.
void WhisperWindowWithoutCache(benchmark::State& state) {
    window(state, [](WhisperDecoder& decoder, const OrtValue* encoded) {
        std::vector<int64_t> sequence = prompt;
        for (int step = 0; step < tokens; ++step) {
            const WhisperDecoder::Run run = decoder.start(sequence, encoded);
            sequence.push_back(best(run.row(run.rows() - 1)));
        }
    });
}

// The program's own transcription of the window, from samples to text.
void WhisperTranscribeWindow(benchmark::State& state) {
    const Fixture& f = Fixture::shared();
    WhisperModel model(f.folder);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.transcribe(f.audio, fullLength()));
    state.counters["x_realtime"] =
        benchmark::Counter(double(windowSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(WhisperEncoder30s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(WhisperWindowWithCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(WhisperTranscribeWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(WhisperWindowWithoutCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace talvoren

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    talvoren::Fixture::shared();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

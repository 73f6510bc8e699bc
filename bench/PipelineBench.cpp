// The dictation pipeline's own time on top of the provider: a provider on 127.0.0.1 answers at
// once, so what is measured is encoding, upload and reply handling, and the clean-up's overhead.
#include "RecordedTake.h"
#include "dictation/Pipeline.h"
#include "speech/AudioRecorder.h"
#include "speech/VoiceSense.h"
#include "support/FakeHttpServer.h"
#include "support/TestAudio.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace talvoren {
namespace {

using testing::FakeHttpServer;

// Spoken English repeated to the take's length, with the short pauses speech has.
Samples take(double seconds) {
    const std::vector<float> speech = talvoren::testing::pcmToFloats(talvoren::testing::speechPcm());
    Samples out;
    while (out.size() < size_t(seconds * 16000)) {
        out.insert(out.end(), speech.begin(), speech.end());
        out.insert(out.end(), 8000, 0.0f);
    }
    out.resize(size_t(seconds * 16000));
    return out;
}

struct Provider {
    FakeHttpServer server;
    Pipeline::Settings settings;

    Provider() {
        server.reply(
            "POST", QStringLiteral("/audio/transcriptions"),
            FakeHttpServer::Response::json(QJsonObject{
                {QStringLiteral("text"), QStringLiteral("The quick brown fox jumps over the lazy dog. "
                                                        "Please write down what I say.")},
                {QStringLiteral("language"), QStringLiteral("english")}}));
        QJsonObject message{
            {QStringLiteral("role"), QStringLiteral("assistant")},
            {QStringLiteral("content"), QStringLiteral("The quick brown fox jumps over the lazy "
                                                       "dog. Please write down what I say.")}};
        server.reply(
            "POST", QStringLiteral("/chat/completions"),
            FakeHttpServer::Response::json(QJsonObject{
                {QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}}));
        settings.provider = talvoren::Provider::custom;
        settings.endpoint = {server.url(),
                             QStringLiteral("sk-bench"),
                             QStringLiteral("whisper-bench"),
                             QStringLiteral("fast-bench"),
                             QString(),
                             QString(),
                             QStringLiteral("custom")};
        settings.canUseCloud = true;
        settings.spokenLanguages = {QStringLiteral("en")};
        settings.language = QStringLiteral("en");
        settings.smartLists = true;
        settings.fixGrammar = true;
    }
    static Provider& shared() {
        static Provider provider;
        return provider;
    }
};

void BM_EncodeAAC(benchmark::State& state) {
    const Samples samples = take(double(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioRecorder::m4a(samples));
    state.SetLabel(std::to_string(state.range(0)) + " s take");
}
BENCHMARK(BM_EncodeAAC)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TranscribeCloud(benchmark::State& state) {
    Provider& provider = Provider::shared();
    const Samples samples = AudioRecorder::trimSilence(take(double(state.range(0)))).samples;
    for (auto _ : state)
        benchmark::DoNotOptimize(Pipeline::transcribe(samples, provider.settings, false, {}, QString()));
    state.SetLabel(std::to_string(state.range(0)) + " s take");
}
BENCHMARK(BM_TranscribeCloud)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

// A take sent whole: no chunk was cut while it recorded (or one failed), so after the release
// its silent ends are trimmed, the voice checked, long pauses tightened and the whole of it
// uploaded. The recorder counts voiced time while listening, so that count is taken before the
// clock starts. The release of a take cut into chunks, as most long takes are, is timed by
// TakeReleaseBench.
void BM_WholeTakeToReply(benchmark::State& state) {
    Provider& provider = Provider::shared();
    const Samples recorded = bench::recordedTake(double(state.range(0)));
    VoiceSense::Tracker tracker;
    tracker.feed(recorded);
    for (auto _ : state) {
        Pipeline::PreparedTake take = Pipeline::prepareTake(recorded, tracker.voicedSeconds);
        if (!take.audio) {
            state.SkipWithError("the take was not heard as speech");
            return;
        }
        benchmark::DoNotOptimize(Pipeline::transcribe(*take.audio, provider.settings, false, {}, QString()));
    }
    state.SetLabel(std::to_string(state.range(0)) + " s take");
}
BENCHMARK(BM_WholeTakeToReply)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

// The preparation alone: trimming, the voice check and the pause tightening.
void BM_PrepareTake(benchmark::State& state) {
    const Samples recorded = bench::recordedTake(double(state.range(0)));
    VoiceSense::Tracker tracker;
    tracker.feed(recorded);
    for (auto _ : state)
        benchmark::DoNotOptimize(Pipeline::prepareTake(recorded, tracker.voicedSeconds));
    state.SetLabel(std::to_string(state.range(0)) + " s take");
}
BENCHMARK(BM_PrepareTake)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PolishCloud(benchmark::State& state) {
    Provider& provider = Provider::shared();
    const QString raw =
        QStringLiteral("um so the quick brown fox uh jumps over the lazy dog please write down "
                       "what I say");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Pipeline::polish(raw, FocusContext{}, provider.settings, CleanupMode::api, {}, false));
}
BENCHMARK(BM_PolishCloud)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace talvoren

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

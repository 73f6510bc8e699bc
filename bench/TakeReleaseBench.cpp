// From the talk key's release to the provider, on the road the app takes. A 60 s take goes into
// the application's dictation controller through the recorder's callbacks, on the take's own
// clock; the controller cuts it into chunks at its pauses and sends them to a provider on
// 127.0.0.1 while it records. Once those are back, as they are long before a real speaker stops,
// the key is released. Timed: the release to the request that carries the take's last audio
// (what the user waits on), the release to the clean-up request that follows its reply, and the
// main thread's own share of the release.
//
// Run inside scripts/with-services: the indicator, the cues and the paste go to its desktop and
// sound server.
#include "RecordedTake.h"
#include "dictation/DictationController.h"
#include "indicator/PillController.h"
#include "platform/ScreenReader.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "speech/VoiceSense.h"
#include "support/FakeHttpServer.h"
#include "support/FakeSystemPermissions.h"
#include "support/ManualTimers.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using Response = FakeHttpServer::Response;
using State = DictationController::State;

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The microphone as the controller sees it, fed by the benchmark the way the capture thread
// feeds the real one: each chunk kept, its peak and voice counted under the lock, then handed to
// the chunk callback.
class FedMicrophone final : public TakeRecorder {
public:
    void feed(const Samples& chunk) {
        {
            std::lock_guard guard(m_lock);
            if (!m_running) return;
            m_samples.insert(m_samples.end(), chunk.begin(), chunk.end());
            for (float s : chunk)
                m_peak = std::max(m_peak, std::abs(s));
            m_voice.feed(chunk);
        }
        if (onChunk) onChunk(chunk);
    }

    QString deviceUID() const override { return {}; }
    void setDeviceUID(const QString&) override {}
    void start() override {
        std::lock_guard guard(m_lock);
        m_running = true;
        m_samples.clear();
        m_peak = 0;
        m_voice = {};
    }
    Samples stop() override {
        std::lock_guard guard(m_lock);
        m_running = false;
        return std::exchange(m_samples, {});
    }
    qsizetype sampleCount() const override {
        std::lock_guard guard(m_lock);
        return qsizetype(m_samples.size());
    }
    Samples samples(qsizetype lower, qsizetype upper) const override {
        std::lock_guard guard(m_lock);
        const qsizetype count = qsizetype(m_samples.size());
        const qsizetype from = std::clamp<qsizetype>(lower, 0, count);
        const qsizetype to = std::clamp<qsizetype>(upper, from, count);
        return Samples(m_samples.begin() + from, m_samples.begin() + to);
    }
    float peakSoFar() const override {
        std::lock_guard guard(m_lock);
        return m_peak;
    }
    AudioRecorder::VoiceSoFar voiceSoFar() const override {
        std::lock_guard guard(m_lock);
        return {m_voice.voicedSeconds, m_voice.sinceVoice};
    }

private:
    mutable std::mutex m_lock;
    bool m_running = false;
    Samples m_samples;
    float m_peak = 0;
    VoiceSense::Tracker m_voice;
};

Response chatAnswer(const QString& content) {
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                        {QStringLiteral("content"), content}};
    return Response::json(QJsonObject{
        {QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}});
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The controller as the application composes it, with the provider, the take's clock and the
// microphone in the benchmark's hands.
struct Rig {
    FakeHttpServer server;
    testing::MemoryPreferences standard, scratch, defaults;
    testing::MemorySecretStore secrets;
    std::unique_ptr<AppSettings> settings;
    QTemporaryDir data;
    std::unique_ptr<HistoryStore> history;
    testing::FakeSystemPermissions permissions;
    testing::ManualTimers clock;
    std::unique_ptr<PillController> pill;
    FedMicrophone* mic = nullptr;
    std::unique_ptr<DictationController> controller;

    // Set at the release; the first transcription and clean-up requests after it are stamped.
    std::atomic<bool> released = false;
    std::atomic<qint64> tailAt = -1, cleanupAt = -1;
    std::atomic<int> transcriptions = 0;

    Rig() {
        server.setHandler([this](const FakeHttpServer::Request& request) {
            const qint64 at = nowNs();
            if (request.path == QLatin1String("/audio/transcriptions")) {
                qint64 none = -1;
                if (released) tailAt.compare_exchange_strong(none, at);
                const int n = transcriptions++;
                return Response::json(QJsonObject{
                    {QStringLiteral("text"), QStringLiteral("This is sentence %1 of the take.").arg(n)}});
            }
            qint64 none = -1;
            if (released) cleanupAt.compare_exchange_strong(none, at);
            return chatAnswer(QStringLiteral("This is the cleaned text of the take."));
        });
        standard.setString(QStringLiteral("baseURL.custom"), server.url());
        standard.setString(QStringLiteral("transcriptionModel.custom"), QStringLiteral("whisper-bench"));
        standard.setString(QStringLiteral("cleanupModel.custom"), QStringLiteral("fast-bench"));
        standard.setString(QStringLiteral("smartModel.custom"), QStringLiteral("smart-bench"));
        settings = std::make_unique<AppSettings>(standard, scratch, secrets, LocaleInfo{"US", {"en-US"}});
        settings->setProvider(Provider::custom);
        settings->setApiKey(QStringLiteral("sk-bench"));
        history = std::make_unique<HistoryStore>(data.path());
        permissions.microphone = AuthorizationStatus::authorized;
        pill = std::make_unique<PillController>(PillController::Services{
            settings.get(), &ScreenReader::system(), &MotionSettings::system(), nullptr, {}, {}});

        DictationController::Services s;
        s.settings = settings.get();
        s.history = history.get();
        s.defaults = &defaults;
        auto microphone = std::make_unique<FedMicrophone>();
        mic = microphone.get();
        s.recorder = std::move(microphone);
        s.pill = pill.get();
        s.timers = &clock;
        s.permissions = &permissions;
        // No modal question, no failed take from the user's own store and no trace in their log.
        s.askPlaybackQuestion = [](const std::function<void(bool)>& answer) { answer(false); };
        s.loadFailed = [] { return std::optional<FailedStore::Take>(); };
        s.recordTrace = [](const DictationTrace&) {};
        controller = std::make_unique<DictationController>(std::move(s));
    }

    // Speaks `take` into the controller in 20 ms pieces, as fast as the controller takes them,
    // with the take's clock moving along so that the chunk cutting sees what it sees live.
    void speak(const Samples& take) {
        constexpr size_t piece = 320;
        for (size_t at = 0; at < take.size(); at += piece) {
            const size_t end = std::min(take.size(), at + piece);
            mic->feed(Samples(take.begin() + qsizetype(at), take.begin() + qsizetype(end)));
            clock.advance(double(end - at) / AudioRecorder::sampleRate);
            if ((at / piece) % 12 == 0) QCoreApplication::processEvents();
        }
    }

    // Everything the take started in the background has ended.
    bool settled() {
        return testing::waitFor(
            [&] { return server.inFlight() == 0 && QThreadPool::globalInstance()->activeThreadCount() == 0; },
            30000);
    }
};

void BM_SixtySecondTakeReleaseToTail(benchmark::State& state) {
    Rig rig;
    const Samples take = bench::recordedTake(60);
    std::vector<double> toTail, toCleanup, onMain;
    int chunks = 0;
    for (auto _ : state) {
        rig.controller->hotkeyPressed(0);
        if (rig.controller->state() != State::recording) {
            state.SkipWithError("the take did not start");
            return;
        }
        rig.transcriptions = 0;
        rig.speak(take);
        if (!rig.settled() || rig.transcriptions == 0) {
            state.SkipWithError("no chunk was cut while recording, or its work did not end");
            return;
        }
        const int cut = rig.transcriptions;
        const qsizetype items = rig.history->items().size();

        rig.tailAt = -1;
        rig.cleanupAt = -1;
        rig.released = true;
        const qint64 release = nowNs();
        rig.controller->hotkeyReleased();
        const qint64 returned = nowNs();
        const bool done = testing::waitFor([&] { return rig.controller->state() == State::idle; }, 30000) &&
                          testing::waitFor([&] { return rig.history->items().size() > items; }, 30000);
        rig.released = false;
        if (!done || rig.tailAt < 0) {
            state.SkipWithError("the tail never reached the provider, or the take did not end");
            return;
        }
        toTail.push_back(double(rig.tailAt - release) / 1e6);
        if (rig.cleanupAt >= 0) toCleanup.push_back(double(rig.cleanupAt - release) / 1e6);
        onMain.push_back(double(returned - release) / 1e6);
        state.SetIterationTime(double(rig.tailAt - release) / 1e9);
        chunks = cut;
        rig.settled();
    }
    state.counters["tail_median_ms"] = median(toTail);
    state.counters["cleanup_req_median_ms"] = median(toCleanup);
    state.counters["release_on_main_ms"] = median(onMain);
    state.counters["chunks_per_take"] = chunks;
    state.SetLabel("60 s take, " + std::to_string(toTail.size()) + " takes");
}
BENCHMARK(BM_SixtySecondTakeReleaseToTail)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace talvoren

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

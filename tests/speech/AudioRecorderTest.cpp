#include "speech/AudioRecorder.h"

#include "support/ProbeWindow.h"
#include "support/TestAudio.h"
#include "support/VirtualMic.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

namespace talvoren {
namespace {

using talvoren::testing::ServerDefaultsLock;
using talvoren::testing::VirtualMic;
using talvoren::testing::waitFor;

// What a recorder reported, gathered from the capture and the main thread.
struct Reports {
    std::mutex lock;
    size_t chunkSamples = 0;
    bool chunkSawItselfKept = true;
    std::vector<float> levels;
    std::vector<std::array<float, 3>> bands;
    bool offMainThread = false;
    int lost = 0;
    int resets = 0;

    void attach(AudioRecorder& r) {
        r.onChunk = [this, &r](const Samples& chunk) {
            std::lock_guard guard(lock);
            chunkSamples += chunk.size();
            // The chunk is kept before the owner hears of it.
            if (r.retainSamples && r.sampleCount() < qsizetype(chunkSamples)) chunkSawItselfKept = false;
        };
        r.onLevel = [this](float level) {
            if (QThread::currentThread() != qApp->thread()) offMainThread = true;
            levels.push_back(level);
        };
        r.onBands = [this](std::array<float, 3> b) {
            if (QThread::currentThread() != qApp->thread()) offMainThread = true;
            bands.push_back(b);
        };
        r.onDeviceLost = [this] { ++lost; };
        r.onEngineReset = [this] { ++resets; };
    }
    size_t chunks() {
        std::lock_guard guard(lock);
        return chunkSamples;
    }
};

QByteArray silencePcm(double seconds) {
    return QByteArray(qsizetype(seconds * 16000) * 2, '\0');
}

// Records what the microphone plays until the recorder holds `count` samples.
bool recordUntil(AudioRecorder& r, qsizetype count) {
    return waitFor([&] { return r.sampleCount() >= count; });
}

TEST(AudioRecorder, CapturesWhatTheMicrophoneHears) {
    auto mic = VirtualMic::create();
    ASSERT_TRUE(mic);
    const QByteArray pcm = testing::speechPcm();
    const Samples expected = testing::pcmToFloats(pcm);

    AudioRecorder recorder;
    Reports reports;
    reports.attach(recorder);
    recorder.deviceUID = mic->uid();
    recorder.start();
    EXPECT_TRUE(recorder.isRecording());
    // Silence after the speech pushes its last samples through the server's buffers.
    mic->play(pcm + silencePcm(0.5));
    ASSERT_TRUE(recordUntil(recorder, qsizetype(expected.size())));

    // 16 kHz mono floats, sample for sample what was played: nothing resampled, lost or added.
    const Samples head = recorder.samples(0, qsizetype(expected.size()));
    ASSERT_EQ(head.size(), expected.size());
    float worst = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::fabs(head[i] - expected[i]));
    EXPECT_LT(worst, 1e-6f);
    float peak = 0;
    for (const float s : expected)
        peak = std::max(peak, std::fabs(s));
    EXPECT_FLOAT_EQ(recorder.peakSoFar(), peak);
    const AudioRecorder::VoiceSoFar voice = recorder.voiceSoFar();
    EXPECT_GT(voice.voiced, 0.5);

    mic->finishPlaying();
    ASSERT_TRUE(waitFor([&] { return recorder.sampleCount() >= qsizetype(expected.size() + 4000); }));
    // Slices are clamped to what is kept (which still grows, so the end is read as it stands).
    const qsizetype n = recorder.sampleCount();
    const Samples kept = recorder.samples(0, n);
    struct Slice {
        qsizetype lower, upper;
        size_t size;
        qsizetype first;
    };
    for (const Slice& s : {Slice{100, 200, 100, 100}, Slice{-50, 10, 10, 0}, Slice{n - 5, n, 5, n - 5},
                           Slice{-9, -1, 0, 0}, Slice{300, 200, 0, 0}}) {
        SCOPED_TRACE(::testing::Message() << s.lower << "..<" << s.upper);
        const Samples got = recorder.samples(s.lower, s.upper);
        ASSERT_EQ(got.size(), s.size);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), kept.begin() + s.first));
    }
    const qsizetype nowKept = recorder.sampleCount();
    EXPECT_EQ(recorder.samples(nowKept - 5, nowKept + 100).size(), 5u);
    EXPECT_TRUE(recorder.samples(nowKept + 1, nowKept + 9).empty());

    const Samples take = recorder.stop();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_GE(take.size(), expected.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), take.begin()));
    EXPECT_EQ(reports.chunks(), take.size());
    EXPECT_TRUE(reports.chunkSawItselfKept);
    EXPECT_GT(recorder.voiceSoFar().since, 0.2) << "the take ends in silence";

    // Levels and bands arrive on the main thread, loud for speech; the bands see its middle.
    ASSERT_TRUE(waitFor([&] { return !reports.levels.empty() && !reports.bands.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(reports.offMainThread);
    EXPECT_GT(*std::max_element(reports.levels.begin(), reports.levels.end()), 0.6f);
    float loudestMid = 0;
    for (const auto& b : reports.bands)
        loudestMid = std::max(loudestMid, b[1]);
    EXPECT_GT(loudestMid, 0.5f);

    // The take's samples went with the stop: the idle recorder keeps none, and a second stop has
    // nothing to return.
    EXPECT_EQ(recorder.sampleCount(), 0);
    EXPECT_TRUE(recorder.samples(0, 100).empty());
    EXPECT_TRUE(recorder.stop().empty());
}

TEST(AudioRecorder, RestartingATakeAndReusingThePipeline) {
    auto mic = VirtualMic::create();
    auto other = VirtualMic::create();
    ASSERT_TRUE(mic && other);
    AudioRecorder recorder;
    Reports reports;
    reports.attach(recorder);
    recorder.deviceUID = mic->uid();

    recorder.start();
    const std::optional<quint32> stream = mic->recordingStream();
    ASSERT_TRUE(stream);
    mic->play(testing::floatsToPcm(testing::tone(0.5, 440, 0.5f)));
    ASSERT_TRUE(recordUntil(recorder, 8000));

    // A second start begins the take again without stopping capture.
    recorder.start();
    EXPECT_LT(recorder.peakSoFar(), 0.5f);
    EXPECT_TRUE(std::isinf(recorder.voiceSoFar().since));
    const Samples quiet = testing::tone(0.5, 440, 0.1f);
    mic->play(testing::floatsToPcm(quiet));
    mic->finishPlaying();
    ASSERT_TRUE(waitFor([&] { return recorder.peakSoFar() > 0.09f; }));
    const Samples second = recorder.stop();
    EXPECT_LT(*std::max_element(second.begin(), second.end()), 0.11f) << "the first take's samples are gone";
    EXPECT_EQ(mic->recordingStream(), stream) << "stopping keeps the pipeline";

    // Same device: the stopped pipeline runs again. Another device: a new one replaces it. The
    // new take holds only chunks delivered since it began, which on a busy machine may already
    // be some.
    const size_t reportedBefore = reports.chunks();
    recorder.start();
    const size_t kept = size_t(recorder.sampleCount());
    EXPECT_TRUE(waitFor([&] { return reports.chunks() - reportedBefore >= kept; }))
        << kept << " samples kept, of which only " << reports.chunks() - reportedBefore
        << " came after the restart";
    EXPECT_EQ(mic->recordingStream(), stream);
    recorder.stop();
    recorder.deviceUID = other->uid();
    EXPECT_EQ(mic->recordingStream(), stream) << "a new device takes effect at the next start";
    recorder.start();
    EXPECT_FALSE(mic->recordingStream());
    EXPECT_TRUE(other->recordingStream());
    other->play(testing::floatsToPcm(quiet));
    EXPECT_TRUE(recordUntil(recorder, qsizetype(quiet.size())));
    recorder.stop();
    EXPECT_EQ(reports.lost + reports.resets, 0);
}

TEST(AudioRecorder, WithoutKeepingSamplesEverythingElseStillWorks) {
    auto mic = VirtualMic::create();
    ASSERT_TRUE(mic);
    AudioRecorder recorder;
    Reports reports;
    reports.attach(recorder);
    recorder.retainSamples = false;
    recorder.deviceUID = mic->uid();
    recorder.start();
    const Samples expected = testing::pcmToFloats(testing::speechPcm());
    mic->play(testing::speechPcm());
    ASSERT_TRUE(waitFor([&] { return reports.chunks() >= expected.size(); }));
    EXPECT_GT(recorder.voiceSoFar().voiced, 0.5);
    EXPECT_GT(recorder.peakSoFar(), 0.3f);
    EXPECT_EQ(recorder.sampleCount(), 0);
    ASSERT_TRUE(waitFor([&] { return !reports.levels.empty() && !reports.bands.empty(); }));
    EXPECT_TRUE(recorder.stop().empty());
}

TEST(AudioRecorder, UnpluggedMidTakeReportsTheDeviceLost) {
    auto mic = VirtualMic::create();
    ASSERT_TRUE(mic);
    AudioRecorder recorder;
    Reports reports;
    reports.attach(recorder);
    recorder.deviceUID = mic->uid();
    recorder.start();
    mic->play(testing::floatsToPcm(testing::tone(0.25, 300, 0.3f)));
    ASSERT_TRUE(recordUntil(recorder, 4000));

    mic->unplug();
    ASSERT_TRUE(waitFor([&] { return reports.lost > 0; }));
    EXPECT_FALSE(recorder.isRecording());
    // What was recorded stays readable, and the take it belongs to gets it, once.
    EXPECT_GE(recorder.sampleCount(), 4000);
    EXPECT_EQ(recorder.samples(0, 4000).size(), 4000u);
    const qsizetype kept = recorder.sampleCount();
    const Samples before = recorder.stop();
    EXPECT_EQ(qsizetype(before.size()), kept);
    EXPECT_TRUE(recorder.stop().empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(reports.lost, 1);
    EXPECT_EQ(reports.resets, 0);

    // The stored choice names a device that is gone: the next take runs on the default input.
    const ServerDefaultsLock defaults;
    ASSERT_TRUE(defaults.isLocked());
    recorder.start();
    EXPECT_TRUE(recorder.isRecording());
    recorder.stop();
}

TEST(AudioRecorder, CaptureFailingOnAPresentDeviceResetsTheEngine) {
    const ServerDefaultsLock defaults;
    ASSERT_TRUE(defaults.isLocked());
    auto mic = VirtualMic::create();
    ASSERT_TRUE(mic);
    auto defaultMic = VirtualMic::defaultInput();
    ASSERT_TRUE(defaultMic);
    // A chosen device, and the automatic choice (the default input).
    for (const QString& uid : {mic->uid(), QString()}) {
        SCOPED_TRACE(uid.isEmpty() ? "automatic choice" : "chosen device");
        AudioRecorder recorder;
        Reports reports;
        reports.attach(recorder);
        recorder.deviceUID = uid;
        recorder.start();
        const std::optional<quint32> stream = VirtualMic::ownRecordingStream();
        ASSERT_TRUE(stream);
        if (!uid.isEmpty()) {
            EXPECT_EQ(mic->recordingStream(), stream);
        }

        (uid.isEmpty() ? defaultMic : mic)->play(testing::floatsToPcm(testing::tone(0.25, 300, 0.3f)));
        ASSERT_TRUE(recordUntil(recorder, 4000));

        // The server ends our stream while the microphone stays.
        VirtualMic::endRecordingStream(*stream);
        ASSERT_TRUE(waitFor([&] { return reports.resets > 0; }));
        EXPECT_FALSE(recorder.isRecording());
        // The run that ended still hands its samples over, once.
        EXPECT_GE(recorder.stop().size(), 4000u);
        EXPECT_TRUE(recorder.stop().empty());
        QCoreApplication::processEvents();
        EXPECT_EQ(reports.resets, 1);
        EXPECT_EQ(reports.lost, 0);

        // The next start builds a new pipeline.
        recorder.start();
        EXPECT_TRUE(recorder.isRecording());
        const std::optional<quint32> next = VirtualMic::ownRecordingStream();
        EXPECT_TRUE(next);
        EXPECT_NE(next, stream);
        recorder.stop();
    }
}

TEST(AudioRecorder, NoSoundServerIsNoInput) {
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/talvoren-no-server");
    AudioRecorder recorder;
    try {
        recorder.start();
        ADD_FAILURE() << "started without a server";
    } catch (const RecorderError& e) {
        EXPECT_EQ(e.errorCase(), RecorderError::Case::noInput);
        EXPECT_STREQ(e.what(), "No microphone input available");
    }
    qputenv("PULSE_SERVER", server);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(recorder.stop().empty());
}

TEST(AudioRecorder, NothingIsDeliveredToARecorderThatIsGone) {
    auto mic = VirtualMic::create();
    ASSERT_TRUE(mic);
    int delivered = 0;
    {
        AudioRecorder recorder;
        recorder.onLevel = [&delivered](float) { ++delivered; };
        recorder.onBands = [&delivered](std::array<float, 3>) { ++delivered; };
        recorder.deviceUID = mic->uid();
        recorder.start();
        mic->play(testing::floatsToPcm(testing::tone(0.5, 300, 0.3f)));
        ASSERT_TRUE(waitFor([&] { return recorder.sampleCount() >= 8000 && delivered > 0; }));
        delivered = 0;
        // Captured without running the main thread: the levels wait in its queue.
        mic->play(testing::floatsToPcm(testing::tone(0.3, 300, 0.3f)));
        const QDeadlineTimer deadline(testing::scaled(20000));
        while (recorder.sampleCount() < 8000 + 4800 && !deadline.hasExpired())
            std::this_thread::yield();
        ASSERT_GE(recorder.sampleCount(), 8000 + 4800);
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

} // namespace
} // namespace talvoren

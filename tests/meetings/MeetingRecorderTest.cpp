#include "meetings/MeetingRecorder.h"

#include "platform/SystemAudioCapture.h"
#include "speech/AudioRecorder.h"
#include "support/TestAudio.h"
#include "support/VirtualMic.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace talvoren {
namespace {

using testing::ServerDefaultsLock;
using testing::VirtualMic;

using testing::waitFor;

// An application playing into the speaker, as a call app would; its properties name it.
std::unique_ptr<QProcess> play(const std::vector<float>& samples, const QStringList& properties = {}) {
    auto player = std::make_unique<QProcess>();
    // A low latency, as a call app asks for: the server then renders in small blocks.
    QStringList args{"--latency-msec=40", "--playback",   "--device=talvoren_speaker",
                     "--format=s16le",    "--rate=16000", "--channels=1"};
    for (const QString& p : properties)
        args << QStringLiteral("--property=") + p;
    player->start(QStringLiteral("pacat"), args);
    player->waitForStarted();
    player->write(testing::floatsToPcm(samples));
    player->closeWriteChannel();
    return player;
}

// The loudness of one frequency in a stretch of audio (one bin of a plain DFT).
double strength(const std::vector<float>& samples, double frequency) {
    double re = 0, im = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2 * M_PI * frequency * double(i) / 16000;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    return std::sqrt(re * re + im * im) / double(samples.size());
}

TEST(MeetingRecorderTables, CallAppsAndMixing) {
    EXPECT_EQ(MeetingRecorder::meetingApps().size(), 14);
    EXPECT_EQ(MeetingRecorder::meetingApps().value("com.microsoft.teams2"),
              QStringLiteral("Microsoft Teams"));
    EXPECT_EQ(MeetingRecorder::excludedAudioApps().size(), 11);
    EXPECT_EQ(MeetingRecorder::mixDown({{1, 3, 2, 4, 5, 5, 0, 2}}, 2), (std::vector<float>{2, 3, 5, 1}));
    EXPECT_EQ(MeetingRecorder::mixDown({{1, 2, 3}, {3, 4, 5}}, 2), (std::vector<float>{2, 3, 4}));
    EXPECT_EQ(MeetingRecorder::mixDown({{1, 2}}, 1), (std::vector<float>{1, 2}));
}

TEST(MeetingRecorderSound, MicrophoneAndCallLandInTheirOwnTracks) {
    if (!VirtualMic::serverAvailable()) return;
    const ServerDefaultsLock defaults;
    auto mic = VirtualMic::create();
    ASSERT_TRUE(mic);
    QTemporaryDir folder;

    MeetingRecorder recorder;
    EXPECT_EQ(recorder.stop().micHasAudio, false); // before start
    // The call app's own stream is found by its identity and recorded alone. The tones outlast
    // the recording however slowly a loaded machine gets there; both are ended below.
    auto call = play(testing::tone(30.0, 1000, 0.4f), {"application.id=us.zoom.Zoom"});
    auto music = play(testing::tone(30.0, 300, 0.4f), {"application.name=Music"});
    ASSERT_TRUE(waitFor([&] { return SystemAudioCapture::playbackStreams().size() >= 2; }));
    ASSERT_TRUE(recorder.start(folder.path(), mic->uid()));
    EXPECT_FALSE(recorder.start(folder.path(), mic->uid())) << "a recorder serves one meeting";
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_TRUE(recorder.capturesSystemAudio());
    EXPECT_EQ(recorder.sources(), QStringList{"Zoom"});
    mic->play(testing::speechPcm());

    ASSERT_TRUE(waitFor([&] {
        return recorder.micWriter()->peak() > 0.1f && recorder.systemWriter()->lastHeard() &&
               recorder.micWriter()->frames() > 16000 && recorder.systemWriter()->frames() > 16000;
    })) << recorder.micWriter()->peak()
        << " " << recorder.systemWriter()->peak();
    const qint64 heardAt = recorder.systemWriter()->frames();
    ASSERT_TRUE(waitFor([&] { return recorder.systemWriter()->frames() > heardAt + 20000; }));
    const MeetingRecorder::Live live = recorder.drainLive();
    EXPECT_FALSE(live.mic.empty());
    EXPECT_FALSE(live.call.empty());
    EXPECT_TRUE(recorder.drainLive().call.size() < live.call.size());

    // The pipe is drained only while someone records from it: a writer still busy after the
    // stop would wait forever.
    mic->finishPlaying();
    const MeetingRecorder::Stopped stopped = recorder.stop();
    EXPECT_TRUE(stopped.micHasAudio);
    EXPECT_TRUE(stopped.systemHasAudio);
    EXPECT_FALSE(recorder.isRecording());
    const MeetingRecorder::Stopped again = recorder.stop();
    EXPECT_FALSE(again.micHasAudio || again.systemHasAudio);

    for (const char* name : {"you.m4a", "them.m4a"}) {
        const QString probe = QString::fromUtf8(testing::runTool(
            "ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels,bit_rate",
                        "-of", "default=noprint_wrappers=1", folder.filePath(name)}));
        EXPECT_TRUE(probe.startsWith("codec_name=aac\nsample_rate=16000\nchannels=1\n"))
            << name << ": " << probe.toStdString();
    }
    const Samples them = AudioRecorder::load(folder.filePath("them.m4a"));
    const Samples you = AudioRecorder::load(folder.filePath("you.m4a"));
    ASSERT_GT(them.size(), 16000u);
    // The last second is all call: the call app's tone, none of the other app's. (A busy machine
    // may starve the call app's player for part of it: a tenth of the tone's full strength.)
    const std::vector<float> lastSecond(them.end() - 16000, them.end());
    EXPECT_GT(strength(lastSecond, 1000), 0.02);
    EXPECT_LT(strength(lastSecond, 300), 0.01) << "another app's sound stays out of the call track";
    EXPECT_LT(strength(you, 1000), 0.01);
    EXPECT_GT(*std::max_element(you.begin(), you.end()), 0.1f);
    call->kill();
    music->kill();
    call->waitForFinished();
    music->waitForFinished();
}

TEST(MeetingRecorderSound, WithoutComputerSoundTheMicrophoneStillRecords) {
    if (!VirtualMic::serverAvailable()) return;
    auto mic = VirtualMic::create();
    ASSERT_TRUE(mic);
    QTemporaryDir folder;
    MeetingRecorder recorder;
    recorder.openSystemAudio = [](auto, auto, QStringList&) { return std::unique_ptr<SystemAudioCapture>(); };
    ASSERT_TRUE(recorder.start(folder.path(), mic->uid()));
    EXPECT_FALSE(recorder.capturesSystemAudio());
    EXPECT_TRUE(recorder.sources().isEmpty());
    mic->play(testing::speechPcm());
    ASSERT_TRUE(waitFor([&] { return recorder.micWriter()->peak() > 0.1f; }));
    mic->finishPlaying();
    const auto stopped = recorder.stop();
    EXPECT_TRUE(stopped.micHasAudio);
    EXPECT_FALSE(stopped.systemHasAudio);
}

// The computer's sound that starts and then stops on its own, as a call app's stream that ends.
struct EndingCallSound final : SystemAudioCapture {
    bool start() override { return true; }
    void stop() override {}
};

// The call side ending on its own leaves the meeting recording the microphone: the flag drops,
// "them.m4a" simply ends there, and the microphone's track is whole.
TEST(MeetingRecorderSound, TheCallSideEndingLeavesTheMicrophoneRecording) {
    if (!VirtualMic::serverAvailable()) return;
    auto mic = VirtualMic::create();
    ASSERT_TRUE(mic);
    QTemporaryDir folder;
    MeetingRecorder recorder;
    std::function<void()> callEnded;
    recorder.openSystemAudio = [&](auto, std::function<void()> stopped, QStringList&) {
        callEnded = std::move(stopped);
        return std::unique_ptr<SystemAudioCapture>(std::make_unique<EndingCallSound>());
    };
    ASSERT_TRUE(recorder.start(folder.path(), mic->uid()));
    EXPECT_TRUE(recorder.capturesSystemAudio());
    ASSERT_TRUE(callEnded);
    callEnded();
    EXPECT_FALSE(recorder.capturesSystemAudio());
    EXPECT_TRUE(recorder.isRecording());
    mic->play(testing::speechPcm());
    ASSERT_TRUE(waitFor([&] { return recorder.micWriter()->peak() > 0.1f; }));
    mic->finishPlaying();
    const auto stopped = recorder.stop();
    EXPECT_TRUE(stopped.micHasAudio);
    EXPECT_FALSE(stopped.systemHasAudio);
    EXPECT_FALSE(recorder.capturesSystemAudio()) << "it never comes back within the meeting";
}

// The microphone lost while no other input can be started (the sound server no longer answers
// this process): the recorder says so once, and the call side goes on.
TEST(MeetingRecorderSound, AMicrophoneThatCannotBeStartedAgainIsReported) {
    if (!VirtualMic::serverAvailable()) return;
    const ServerDefaultsLock defaults;
    auto mic = VirtualMic::create();
    ASSERT_TRUE(mic);
    QTemporaryDir folder;
    MeetingRecorder recorder;
    std::atomic<int> callChunks = 0;
    recorder.openSystemAudio = [&](auto chunk, auto stopped, QStringList& sources) {
        auto counting = [chunk, &callChunks](std::vector<float> samples) {
            ++callChunks;
            chunk(std::move(samples));
        };
        return pulseSystemAudio()(counting, stopped, sources);
    };
    QStringList failures, changes;
    recorder.onMicFailed = [&](const QString& text) { failures << text; };
    recorder.onMicChanged = [&](const QString& name) { changes << name; };
    ASSERT_TRUE(recorder.start(folder.path(), mic->uid()));
    ASSERT_TRUE(recorder.capturesSystemAudio());

    const QByteArray server = qgetenv("PULSE_SERVER");
    mic.reset(); // the device goes away
    // New connections of this process now find no server; the open ones keep working.
    qputenv("PULSE_SERVER", "unix:/nonexistent/talvoren-test");
    const bool reported = waitFor([&] { return !failures.isEmpty(); });
    if (server.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", server);
    ASSERT_TRUE(reported);
    EXPECT_EQ(failures, QStringList{"Lost the microphone. The call side is still being recorded."});
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_TRUE(recorder.capturesSystemAudio());
    const int before = callChunks;
    EXPECT_TRUE(waitFor([&] { return callChunks > before + 2; })) << "the call side is still recorded";
    recorder.stop();
}

// The only microphone is unplugged mid-meeting: the meeting says so, in words true of what is
// still recorded, and names no microphone; the speakers, which the server's default input then
// records, never go into the user's own track.
TEST(MeetingRecorderSound, TheOnlyMicrophoneUnpluggedIsSaidAndTheSpeakersAreNeverYou) {
    if (!VirtualMic::serverAvailable()) return;
    const ServerDefaultsLock defaults;
    const struct {
        const char* name;
        bool callSide;
        const char* said;
    } rows[] = {
        {"the call side recorded", true, "Lost the microphone. The call side is still being recorded."},
        {"no call side", false, "Lost the microphone. Nothing is being recorded."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto mic = VirtualMic::create();
        ASSERT_TRUE(mic);
        mic->makeDefault();
        const testing::SuiteMicUnplugged onlyThisOne;
        ASSERT_TRUE(onlyThisOne.isUnplugged());
        QTemporaryDir folder;
        MeetingRecorder recorder;
        if (!row.callSide)
            recorder.openSystemAudio = [](auto, auto, QStringList&) {
                return std::unique_ptr<SystemAudioCapture>();
            };
        QStringList failures, changes;
        recorder.onMicFailed = [&](const QString& text) { failures << text; };
        recorder.onMicChanged = [&](const QString& name) { changes << name; };
        ASSERT_TRUE(recorder.start(folder.path(), mic->uid()));
        ASSERT_EQ(recorder.capturesSystemAudio(), row.callSide);
        EXPECT_TRUE(recorder.capturesMic());
        mic->play(testing::floatsToPcm(testing::tone(1.0, 1000, 0.4f)));
        ASSERT_TRUE(waitFor([&] { return recorder.micWriter()->frames() >= 16000; }));
        mic->finishPlaying();
        // Another program plays on, as long as the meeting could go on.
        auto speakers = play(testing::tone(60.0, 300, 0.4f));
        mic->unplug();

        EXPECT_TRUE(waitFor([&] { return !failures.isEmpty(); })) << changes.join(", ").toStdString();
        EXPECT_EQ(failures, QStringList{row.said});
        EXPECT_TRUE(changes.isEmpty()) << changes.join(", ").toStdString();
        EXPECT_TRUE(recorder.isRecording());
        EXPECT_FALSE(recorder.capturesMic()) << "the level it last heard is no longer the user's";
        const qint64 heard = recorder.micWriter()->frames();
        if (row.callSide) {
            // While the call side records the speakers, the user's track does not.
            const qint64 call = recorder.systemWriter()->frames();
            ASSERT_TRUE(waitFor([&] { return recorder.systemWriter()->frames() > call + 16000; }));
            EXPECT_EQ(recorder.micWriter()->frames(), heard);
        }
        recorder.stop();
        speakers->kill();
        speakers->waitForFinished();
        const Samples you = AudioRecorder::load(folder.filePath("you.m4a"));
        EXPECT_GT(strength(you, 1000), 0.01) << "what was said before stays";
        EXPECT_LT(strength(you, 300), 0.01) << "the speakers are not the user";
    }
}

} // namespace
} // namespace talvoren

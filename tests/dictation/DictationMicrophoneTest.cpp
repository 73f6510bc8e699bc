// The real app's take when its microphone goes through what microphones go through mid-take: the
// sound server restarts, the microphone is switched, the only one is unplugged. What counts is the
// audio the provider receives: what was said, in the order it was said, each of it once.
#include "DictationInApps.h"

#include "speech/AudioRecorder.h"

#include <QTemporaryFile>

#include <cmath>

namespace talvoren {
namespace {

using namespace inapps;
using testing::FakeHttpServer;
using testing::VirtualMic;

constexpr int rate = 16000;
// Two voices told apart by their pitch, both in a voice's range.
constexpr double firstPitch = 170;
constexpr double secondPitch = 310;

constexpr float humLevel = 0.3f;
// What strength() gives for a window the hum fills.
constexpr double humStrength = humLevel / 2.0;

// Whether a hum sounds at its sample `i`: syllables of 0.25 s, 0.15 s apart.
bool inSyllable(size_t i) {
    return std::fmod(double(i) / rate, 0.4) < 0.25;
}

// How long hum(seconds) sounds.
double sounds(double seconds) {
    size_t sounding = 0;
    for (size_t i = 0; i < size_t(seconds * rate); ++i)
        sounding += inSyllable(i);
    return double(sounding) / rate;
}

// A hum at `pitch` in syllables, the kind of sound the app takes for a voice, as 16-bit PCM.
QByteArray hum(double seconds, double pitch) {
    std::vector<float> out(size_t(seconds * rate), 0.0f);
    for (size_t i = 0; i < out.size(); ++i)
        if (inSyllable(i)) out[i] = humLevel * float(std::sin(2 * M_PI * pitch * double(i) / rate));
    return testing::floatsToPcm(out);
}

QByteArray silence(double seconds) {
    return QByteArray(qsizetype(seconds * rate) * 2, '\0');
}

// The loudness of one frequency in a stretch of audio (one bin of a plain DFT).
double strength(const float* samples, size_t n, double frequency) {
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
        const double phase = 2 * M_PI * frequency * double(i) / rate;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    return std::sqrt(re * re + im * im) / double(n);
}

// The audio of one upload as the provider received it.
Samples decoded(const FakeHttpServer::Request& request) {
    const FakeHttpServer::Part* file = request.part(QStringLiteral("file"));
    if (!file) return {};
    QTemporaryFile saved(QDir::tempPath() + QStringLiteral("/upload-XXXXXX.") +
                         QFileInfo(file->filename.value_or(QStringLiteral("audio.wav"))).suffix());
    if (!saved.open() || saved.write(file->data) != file->data.size() || !saved.flush()) return {};
    return AudioRecorder::load(saved.fileName());
}

// What the provider heard of a take: every upload of it in the order they came, each 50 ms of
// them as '1' (the first hum), '2' (the second), or '.' (neither), uploads parted by '|'.
struct Heard {
    QString track;
    double seconds = 0; // of audio uploaded, all uploads together
    double first = 0;   // seconds the first hum sounds in them
    double second = 0;
    int uploads = 0;

    // Every bit of the first hum came before any of the second.
    bool inOrder() const {
        const qsizetype secondFrom = track.indexOf(QLatin1Char('2'));
        return secondFrom < 0 || track.lastIndexOf(QLatin1Char('1')) < secondFrom;
    }
};

QList<FakeHttpServer::Request> uploadsSince(RealApp& app, qsizetype firstRequest) {
    QList<FakeHttpServer::Request> uploads = app.provider().requests().mid(firstRequest);
    uploads.removeIf(
        [](const FakeHttpServer::Request& r) { return r.path != QLatin1String("/audio/transcriptions"); });
    return uploads;
}

Heard heardSince(RealApp& app, qsizetype firstRequest) {
    Heard heard;
    for (const FakeHttpServer::Request& upload : uploadsSince(app, firstRequest)) {
        const Samples audio = decoded(upload);
        if (heard.uploads++) heard.track += QLatin1Char('|');
        heard.seconds += double(audio.size()) / rate;
        constexpr size_t window = rate / 20;
        for (size_t at = 0; at + window <= audio.size(); at += window) {
            const double first = strength(audio.data() + at, window, firstPitch);
            const double second = strength(audio.data() + at, window, secondPitch);
            const int voice = first > 0.04 && first > 3 * second    ? 0
                              : second > 0.04 && second > 3 * first ? 1
                                                                    : -1;
            heard.track += voice < 0 ? QLatin1Char('.') : QLatin1Char(voice ? '2' : '1');
            // A window the hum fills in part sounds for that part: its strength is that share of
            // the whole.
            if (voice < 0) continue;
            double& sounded = voice ? heard.second : heard.first;
            sounded += std::min(std::max(first, second) / humStrength, 1.0) * 0.05;
        }
    }
    return heard;
}

std::string describe(const Heard& heard) {
    return QStringLiteral("%1 uploads, %2 s in all, %3 s of the first hum, %4 s of the second:\n%5")
        .arg(heard.uploads)
        .arg(heard.seconds)
        .arg(heard.first)
        .arg(heard.second)
        .arg(heard.track)
        .toStdString();
}

class DictationMicrophone : public DictationInApps {
protected:
    // Where the app's trace, history and provider stood when a take began.
    struct Begun {
        int traced = 0;
        qsizetype inHistory = 0;
        qsizetype firstRequest = 0;
    };
    // Holds the talk key for a take until it records from `from`; false when it never does. The
    // take before must be over first: its trace line comes before the app is idle again, and a
    // press until then starts nothing.
    bool beginTake(const VirtualMic& from, Begun& begun) {
        if (!waitUntilIdle()) {
            ADD_FAILURE() << "the take before never ended" << told();
            return false;
        }
        app->answer(heard, cleaned);
        begun = {traceLines(), app->history().size(), app->provider().requestCount()};
        keys->press();
        return recordsFrom(from.sourceIndex());
    }
    // Waits until the app's take records from the source `index`, on a stream other than `notStream`.
    bool recordsFrom(std::optional<quint32> index, std::optional<quint32> notStream = std::nullopt) {
        return waitFor(
            [&] {
                const auto stream = VirtualMic::recordingStreamOf(app->pid(), index, true);
                return stream && stream != notStream;
            },
            20000);
    }
    // The first hum for `seconds` into `mic`, then a pause that carries it through the server's
    // buffers, long enough for the take to cut a chunk there.
    static void sayFirst(VirtualMic& mic, double seconds) {
        mic.play(hum(seconds, firstPitch), VirtualMic::Pace::realTime);
        mic.play(silence(1.0), VirtualMic::Pace::realTime);
        mic.finishPlaying();
    }
    static void saySecond(VirtualMic& mic, double seconds, double pause = 0.5) {
        mic.play(hum(seconds, secondPitch), VirtualMic::Pace::realTime);
        mic.play(silence(pause), VirtualMic::Pace::realTime);
        mic.finishPlaying();
    }
    // Once `count` chunks of the take have reached the provider.
    bool chunkUploaded(qsizetype firstRequest, qsizetype count = 1) {
        return waitFor([&] { return uploadsSince(*app, firstRequest).size() >= count; }, 30000);
    }
    // Once the take has ended, whatever its outcome: its trace line is written.
    bool takeEnded(int tracedBefore, int deadlineMs = takeEndDeadlineMs) {
        return waitFor([&] { return traceLines() > tracedBefore; }, deadlineMs);
    }
    // The take reached the history with what the provider heard in it; its item is written with
    // or just after its trace line.
    void expectInHistory(qsizetype before) {
        ASSERT_TRUE(waitFor([&] { return app->history().size() == before + 1; }, 5000)) << told();
        EXPECT_EQ(app->history().first().raw, heard) << told();
    }
    // The provider heard each hum whole and once, the first before the second.
    static void expectHeardOnce(const Heard& got, double first, double second) {
        EXPECT_TRUE(got.inOrder()) << describe(got);
        EXPECT_NEAR(got.first, sounds(first), 0.15) << describe(got);
        EXPECT_NEAR(got.second, sounds(second), 0.15) << describe(got);
    }
};

// The sound server restarts mid-take, as after a crash or an update: the take goes on with the
// microphone once it is back, and the provider hears what was said before first, then what came
// after, each whole and once, also when chunks of the take go out before and after the restart.
TEST_F(DictationMicrophone, ASoundServerRestartKeepsTheTakeInOrder) {
    const struct {
        const char* name;
        int signal;
        double before;   // seconds of the first hum before the restart
        int chunksSent;  // before the restart
        double after;    // seconds of the second hum after it
        int chunksAfter; // sent for the second hum alone, its pause included
    } rows[] = {
        {"the server crashes 2 s into the take", SIGKILL, 2, 0, 2.5, 0},
        {"the server restarts for an update 2 s into the take", SIGTERM, 2, 0, 2.5, 0},
        {"the server crashes 9 s into the take, after a chunk went out", SIGKILL, 8.5, 1, 2.5, 0},
        {"the server crashes 9 s into the take, and a chunk goes out on either side", SIGKILL, 8.5, 1, 8.5,
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto input = VirtualMic::defaultInput();
        Begun begun;
        ASSERT_TRUE(beginTake(*input, begun)) << "the take never recorded\n" << app->output().toStdString();
        sayFirst(*input, row.before);
        if (row.chunksSent) {
            ASSERT_TRUE(chunkUploaded(begun.firstRequest)) << describe(heardSince(*app, begun.firstRequest));
        }

        ASSERT_TRUE(VirtualMic::restartServer(row.signal));
        // Nothing reads the microphone's pipe while nothing records from it.
        ASSERT_TRUE(recordsFrom(input->sourceIndex()))
            << "the take did not go on once the server was back; the provider heard "
            << describe(heardSince(*app, begun.firstRequest)) << told();
        if (row.chunksAfter) {
            // Its pause long enough to cut there; what is left after the cut is silence, not sent.
            saySecond(*input, row.after, 1.0);
            ASSERT_TRUE(chunkUploaded(begun.firstRequest, row.chunksSent + row.chunksAfter))
                << describe(heardSince(*app, begun.firstRequest));
        } else {
            saySecond(*input, row.after);
        }
        keys->release();
        ASSERT_TRUE(takeEnded(begun.traced)) << told();
        expectInHistory(begun.inHistory);
        const Heard got = heardSince(*app, begun.firstRequest);
        EXPECT_EQ(got.uploads, row.chunksSent + (row.chunksAfter ? row.chunksAfter : 1)) << describe(got);
        expectHeardOnce(got, row.before, row.after);
    }
}

// The microphone changes after a chunk of the take went out: the take goes on, and the provider
// gets only what follows the chunk, never the whole take again.
TEST_F(DictationMicrophone, AMicrophoneSwitchSendsOnlyWhatFollowsTheChunksSent) {
    const auto putBack = qScopeGuard([] { VirtualMic::defaultInput()->makeDefault(); });
    const struct {
        const char* name;
        bool unplugged; // otherwise the server ends the capture stream, the microphone stays
    } rows[] = {
        {"the headset is unplugged, the microphone takes over", true},
        {"the capture stream ends, the headset goes on", false},
    };
    const double before = 8.5, after = 2.5;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto headset = VirtualMic::create(QStringLiteral("Headset"));
        ASSERT_TRUE(headset);
        headset->makeDefault();
        Begun begun;
        ASSERT_TRUE(beginTake(*headset, begun)) << "the take never recorded\n" << app->output().toStdString();
        const std::optional<quint32> stream =
            VirtualMic::recordingStreamOf(app->pid(), headset->sourceIndex(), true);
        sayFirst(*headset, before);
        ASSERT_TRUE(chunkUploaded(begun.firstRequest)) << describe(heardSince(*app, begun.firstRequest));

        auto next = row.unplugged ? VirtualMic::defaultInput() : std::move(headset);
        if (row.unplugged)
            headset->unplug();
        else
            VirtualMic::endRecordingStream(*stream);
        ASSERT_TRUE(recordsFrom(next->sourceIndex(), stream)) << "the take did not go on\n" << told();
        saySecond(*next, after);
        keys->release();
        ASSERT_TRUE(takeEnded(begun.traced)) << told();
        expectInHistory(begun.inHistory);
        const Heard got = heardSince(*app, begun.firstRequest);
        EXPECT_EQ(got.uploads, 2) << "the chunk, then what follows it\n" << describe(got);
        expectHeardOnce(got, before, after);
    }
}

// The only microphone is unplugged mid-take: the take ends there with what was said, and the
// speakers, which the server's default input then records, are never taken for the user's voice.
TEST_F(DictationMicrophone, TheOnlyMicrophoneUnpluggedEndsTheTakeWithWhatWasSaid) {
    auto headset = VirtualMic::create(QStringLiteral("Headset"));
    ASSERT_TRUE(headset);
    headset->makeDefault();
    const testing::SuiteMicUnplugged onlyHeadset;
    ASSERT_TRUE(onlyHeadset.isUnplugged());
    Begun begun;
    ASSERT_TRUE(beginTake(*headset, begun)) << "the take never recorded\n" << app->output().toStdString();
    // Another program plays the second hum, as long as the take could go on.
    QProcess player;
    player.start(QStringLiteral("pacat"),
                 {QStringLiteral("--playback"), QStringLiteral("--device=talvoren_speaker"),
                  QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                  QStringLiteral("--channels=1")});
    ASSERT_TRUE(player.waitForStarted());
    const auto stopPlayer = qScopeGuard([&] {
        player.kill();
        player.waitForFinished();
    });
    player.write(hum(120, secondPitch));
    const double said = 2;
    sayFirst(*headset, said);
    headset->unplug();

    const bool ended = takeEnded(begun.traced, 20000);
    keys->release();
    EXPECT_TRUE(ended) << "the take went on with no microphone left\n" << told();
    ASSERT_TRUE(ended || takeEnded(begun.traced)) << told();
    expectInHistory(begun.inHistory);
    const Heard got = heardSince(*app, begun.firstRequest);
    EXPECT_EQ(got.uploads, 1) << describe(got);
    expectHeardOnce(got, said, 0);
}

} // namespace
} // namespace talvoren

/*
 * Checks the AAC writer by a round trip: synthetic takes are encoded with AudioCodec::writeAAC,
 * probed, decoded back and compared by length and by where their click lands. Further tests make
 * the writer fail at opening and at writing, and give Mp4Audio::fileHead track descriptions it has
 * to turn down.
 */
#include "platform/linux/Mp4AudioFile.h"
#include "platform/AudioCodec.h"
#include "support/FileMode.h"
#include "support/FileSizeLimit.h"
#include "support/TestAudio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace talvoren;

namespace {

// Quiet noise with one loud click at `at`: where the click comes back shows whether the file's
// start is where the take's is.
std::vector<float> clickAt(int64_t length, int64_t at) {
    std::vector<float> samples(static_cast<size_t>(length));
    uint32_t seed = 1;
    for (float& s : samples) {
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly, and dividing by 2^24 gives 0 up
        // to just under 1. The noise so stays within 0.005 of zero, far below the click's 0.9, and
        // the fixed seed makes it the same in each run.
        s = 0.01f * (float(seed >> 8) / float(1u << 24) - 0.5f);
    }
    if (at < length) samples[size_t(at)] = 0.9f;
    return samples;
}

int64_t loudest(const std::vector<float>& samples) {
    // Starting at index 0 with a strict comparison means the earliest of equal peaks wins, and an
    // empty vector gives 0 without being read.
    int64_t best = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > std::fabs(samples[size_t(best)])) best = int64_t(i);
    return best;
}

struct Case {
    int sampleRate;
    int64_t length;
    int64_t click;
};

class AacFile : public ::testing::TestWithParam<Case> {
protected:
    QTemporaryDir m_dir;
};

// Each file is AAC-LC in an MPEG-4 audio file that reports the take's own length, and decodes to
// the take in place: nothing missing at the start or end, nothing shifted.
TEST_P(AacFile, DecodesToTheTakeInPlace) {
    const Case c = GetParam();
    const QString path = m_dir.filePath(QStringLiteral("take.m4a"));
    ASSERT_TRUE(AudioCodec::writeAAC(clickAt(c.length, c.click), c.sampleRate, 32000, path));
    EXPECT_EQ(talvoren::testing::modeOf(path), mode_t(0600));

    const talvoren::testing::ProbedAudio info = talvoren::testing::probeAudio(path);
    EXPECT_EQ(info.streams, 1);
    EXPECT_EQ(info.codec, QStringLiteral("aac"));
    EXPECT_EQ(info.profile, QStringLiteral("LC"));
    EXPECT_EQ(info.sampleRate, c.sampleRate);
    EXPECT_EQ(info.channels, 1);
    // One millisecond is 16 samples at 16 kHz, while a packet of 1024 lasts 64 ms, so a length
    // rounded up to whole packets fails for the one-sample take.
    EXPECT_NEAR(info.seconds, double(c.length) / c.sampleRate, 0.001);

    const std::optional<std::vector<float>> back = AudioCodec::decode(path, c.sampleRate);
    ASSERT_TRUE(back);
    // Padding from the last packet may follow the take, but less than a full packet of it: for
    // 1025 samples, 1025 to 2048 pass.
    EXPECT_GE(int64_t(back->size()), c.length);
    EXPECT_LT(int64_t(back->size()), c.length + 1024);
    if (c.click < c.length) {
        // AAC is lossy, so the peak may come back a sample or two away.
        EXPECT_NEAR(double(loudest(*back)), double(c.click), 2.0);
    }
}

// The first four lengths lie at and around one 1024-sample packet. In the takes of 1024 and 1025
// the click is the very last sample, so a lost ending shows.
INSTANTIATE_TEST_SUITE_P(RatesAndLengths, AacFile,
                         ::testing::Values(Case{16000, 1, 0}, Case{16000, 1023, 500}, Case{16000, 1024, 1023},
                                           Case{16000, 1025, 1024}, Case{16000, 5 * 16000 + 77, 3 * 16000},
                                           // long enough to be cut into pieces that encode at once
                                           Case{16000, 40 * 16000, 21 * 16000 + 5},
                                           Case{8000, 3 * 8000, 8000}, Case{44100, 44100, 30000},
                                           Case{48000, 2 * 48000 + 1, 48000}));

TEST(AacFileErrors, CannotOpenOrWriteIsAnAudioFileError) {
    QTemporaryDir dir;
    const std::vector<float> take = clickAt(16000 * 4, 100);
    const QString missing = dir.filePath(QStringLiteral("no such folder/take.m4a"));
    try {
        AudioCodec::writeAAC(take, 16000, 32000, missing);
        FAIL() << "no error";
    } catch (const AudioFileError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Could not open ") + missing))
            << e.message().toStdString();
    }

    // A file that cannot grow (a full disk) is an error, never a short file reported as written.
    const QString path = dir.filePath(QStringLiteral("short.m4a"));
    // The lambda tells the outcomes apart by number: 0 is the expected error, 1 a write that
    // returned normally, 2 an AudioFileError with another message.
    const int code = talvoren::testing::underFileSizeLimit(4096, [&] {
        try {
            AudioCodec::writeAAC(take, 16000, 32000, path);
            return 1;
        } catch (const AudioFileError& e) {
            return e.message().startsWith(QStringLiteral("Could not write ") + path) ? 0 : 2;
        }
    });
    EXPECT_EQ(code, 0);
}

TEST(AacFileHead, DescribesOnlyWhatTheFormatCanHold) {
    Mp4Audio::AacTrack track;
    // Three packets of 1024 hold 3072 samples, and 1600 of priming plus 1000 of take make 2600,
    // which fits. This track must be accepted first, so that each refusal below comes from its one
    // change; with 3072 samples of take, the priming no longer fits.
    track.packets.assign(3, QByteArray(100, 'x'));
    track.priming = 1600;
    track.samples = 1000;
    ASSERT_TRUE(Mp4Audio::fileHead(track));

    struct Bad {
        const char* what;
        void (*change)(Mp4Audio::AacTrack&);
    };
    const Bad bad[] = {
        {"a rate AAC has no index for", [](Mp4Audio::AacTrack& t) { t.sampleRate = 15999; }},
        {"three channels", [](Mp4Audio::AacTrack& t) { t.channels = 3; }},
        {"more audio than the packets hold", [](Mp4Audio::AacTrack& t) { t.samples = 3 * 1024; }},
        {"a negative length", [](Mp4Audio::AacTrack& t) { t.samples = -1; }},
    };
    for (const Bad& b : bad) {
        // A fresh copy each time keeps one bad value from carrying over into the next case.
        Mp4Audio::AacTrack changed = track;
        b.change(changed);
        EXPECT_FALSE(Mp4Audio::fileHead(changed)) << b.what;
    }
}

} // namespace

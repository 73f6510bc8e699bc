#include "platform/linux/FFmpegLibrary.h"
#include "platform/AudioCodec.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace talvoren;
using namespace std::chrono_literals;

namespace {

// Whether the codec library is mapped into this process: closed, it is gone from the map.
bool codecMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libavcodec.so");
}

std::vector<float> tone(double seconds) {
    std::vector<float> samples(size_t(seconds * 16000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float(std::sin(2 * M_PI * 440.0 * double(i) / 16000.0));
    return samples;
}

// Whether the half second, encoded and decoded again, came back (up to one frame of padding).
bool decodes(const QString& path) {
    const std::optional<std::vector<float>> back = AudioCodec::decode(path, 16000);
    return back && back->size() >= 8000 && back->size() <= 8000 + 1024;
}

bool roundTrip(const QString& path) {
    return AudioCodec::writeAAC(tone(0.5), 16000, 32000, path) && decodes(path);
}

class FFmpegLibraryTest : public ::testing::Test {
protected:
    void TearDown() override { FFmpeg::setKeepOpenFor(m_keep); }

    QTemporaryDir m_dir;
    std::chrono::milliseconds m_keep = FFmpeg::setKeepOpenFor(1h);
};

TEST_F(FFmpegLibraryTest, KeptOpenBetweenUsesThenClosedAndOpenedAgain) {
    const QString path = m_dir.filePath(QStringLiteral("a.m4a"));
    ASSERT_TRUE(roundTrip(path));
    // Right after a use the libraries stay for the next one.
    EXPECT_TRUE(FFmpeg::isOpen());
    EXPECT_TRUE(codecMapped());

    FFmpeg::setKeepOpenFor(0ms);
    ASSERT_TRUE(talvoren::testing::waitFor([] { return !FFmpeg::isOpen(); }, 10000));
    EXPECT_FALSE(codecMapped()) << "closed, yet still mapped";

    // The next use opens them again, and everything found in them works.
    FFmpeg::setKeepOpenFor(1h);
    EXPECT_TRUE(decodes(path));
    EXPECT_TRUE(FFmpeg::isOpen());
    EXPECT_TRUE(codecMapped());
}

TEST_F(FFmpegLibraryTest, AHeldLeaseKeepsThemOpenWhileOthersComeAndGo) {
    FFmpeg::setKeepOpenFor(0ms);
    const FFmpeg::Lease held;
    const QString path = m_dir.filePath(QStringLiteral("b.m4a"));
    // Each of these ends a lease of its own, which would close them but for the held one.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(roundTrip(path));
    EXPECT_TRUE(FFmpeg::isOpen());
    // The held lease's functions still work after the others ended.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    EXPECT_EQ(held->av_strerror(AVERROR_EOF, text, sizeof text), 0);
    EXPECT_STREQ(text, "End of file");
}

TEST_F(FFmpegLibraryTest, ThreadsThatUseThemAtOnceAsTheyOpenAndCloseAllGetTheirAudio) {
    // Closed whenever no lease is held, so the threads' uses interleave with opening and closing.
    FFmpeg::setKeepOpenFor(0ms);
    constexpr int threads = 4;
    constexpr int rounds = 6;
    std::atomic<int> right{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            const QString path = m_dir.filePath(QStringLiteral("t%1.m4a").arg(t));
            for (int r = 0; r < rounds; ++r)
                if (roundTrip(path)) ++right;
        });
    for (std::thread& thread : running)
        thread.join();
    EXPECT_EQ(right.load(), threads * rounds);
    ASSERT_TRUE(talvoren::testing::waitFor([] { return !FFmpeg::isOpen(); }, 10000));
    EXPECT_FALSE(codecMapped());
}

} // namespace

/*
 * Drives the track writer with blocks of 16 kHz samples and checks its levels, its pending
 * samples, its gap filling and the file it leaves. The writer reads time through two callbacks
 * into the fixture, and the tests move that time with advance() instead of sleeping. Each test
 * calls drain() or close() after writing and before it looks at results. The file format test also
 * needs ffprobe on the machine.
 */
#include "meetings/ChunkWriter.h"

#include "speech/AudioRecorder.h"
#include "support/TestAudio.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>

namespace talvoren {
namespace {

// A writer on a clock the test moves by hand.
class ChunkWriterTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Guards both clocks, since the callbacks may be called from another thread while a test moves
    // the time.
    std::mutex mutex;
    ChunkWriter::Clock::time_point now{};
    QDateTime wall = QDateTime::fromString(QStringLiteral("2026-12-16T09:00:00Z"), Qt::ISODate);

    QString path() const { return dir.filePath(QStringLiteral("you.m4a")); }
    std::unique_ptr<ChunkWriter> make() {
        TrackClocks clocks;
        // The callbacks capture the fixture, so a writer must not outlive it. Writers are locals
        // of the test body and are destroyed first.
        clocks.steady = [this] {
            std::lock_guard lock(mutex);
            return now;
        };
        clocks.wall = [this] {
            std::lock_guard lock(mutex);
            return wall;
        };
        return std::make_unique<ChunkWriter>(path(), QStringLiteral("mic"), clocks);
    }
    // Moves both clocks under one lock. The steady clock keeps microseconds and the wall clock
    // milliseconds, so advance(1.1) adds 1,100,000 µs and 1100 ms.
    void advance(double seconds) {
        std::lock_guard lock(mutex);
        now += std::chrono::microseconds(qint64(seconds * 1e6));
        wall = wall.addMSecs(qint64(seconds * 1000));
    }
};

TEST_F(ChunkWriterTest, LevelsPeakAndLastHeard) {
    auto writer = make();
    writer->write({});
    writer->drain();
    EXPECT_EQ(writer->frames(), 0);

    writer->write(std::vector<float>(1600, 0.004f)); // exactly the heard level: not heard
    writer->drain();
    EXPECT_FALSE(writer->lastHeard());
    writer->write(std::vector<float>(1600, 1.0f));
    writer->drain();
    EXPECT_EQ(writer->lastHeard(), wall);
    EXPECT_FLOAT_EQ(writer->level(), 1.0f);
    EXPECT_FLOAT_EQ(writer->peak(), 1.0f);
    writer->write(std::vector<float>(1600, 0.0f));
    writer->drain();
    // A silent block lowers the level to 0.6 of its previous value instead of to zero: 1.0, then
    // 0.6, then 0.36.
    EXPECT_FLOAT_EQ(writer->level(), 0.6f);
    writer->write(std::vector<float>(1600, 0.0f));
    writer->drain();
    EXPECT_FLOAT_EQ(writer->level(), 0.36f);
    // Four blocks of 1600: quiet and silent blocks count as frames too, the empty one adds
    // nothing.
    EXPECT_EQ(writer->frames(), 6400);
}

TEST_F(ChunkWriterTest, PendingKeepsTheNewestTwoMinutes) {
    auto writer = make();
    // Each second is filled with its own number over 1000, so a sample's value tells which second
    // it came from.
    for (int second = 0; second < 150; ++second)
        writer->write(std::vector<float>(16000, float(second) / 1000));
    const std::vector<float> pending = writer->drain();
    // 120 s at 16,000 samples. Of 150 seconds the oldest 30 (0 to 29) are dropped, so the front is
    // second 30 and the back second 149.
    ASSERT_EQ(pending.size(), 1'920'000u);
    EXPECT_FLOAT_EQ(pending.front(), 0.030f);
    EXPECT_FLOAT_EQ(pending.back(), 0.149f);
    EXPECT_TRUE(writer->drain().empty());
}

TEST_F(ChunkWriterTest, AfterCloseNothingChanges) {
    auto writer = make();
    writer->write(std::vector<float>(16000, 0.1f));
    writer->close();
    const qint64 size = QFile(path()).size();
    writer->write(std::vector<float>(16000, 0.9f));
    writer->close();
    EXPECT_EQ(writer->frames(), 16000);
    EXPECT_FLOAT_EQ(writer->peak(), 0.1f);
    EXPECT_EQ(QFile(path()).size(), size);
    // Samples pending at close can still be drained, and the block written afterwards is not among
    // them.
    EXPECT_EQ(writer->drain().size(), 16000u);
}

TEST_F(ChunkWriterTest, GapsAreFilledWithSilenceByTheClock) {
    auto writer = make();
    writer->setTimeOrigin(now);
    advance(1.0);
    writer->write(std::vector<float>(16000, 0.5f)); // on time
    advance(3.0);
    writer->write(std::vector<float>(16000, 0.5f)); // two seconds missing before it
    advance(1.1);
    writer->write(std::vector<float>(16000, 0.5f)); // jitter only
    writer->close();
    // At 4.0 s the second block covers 3.0 to 4.0, so 2 s of silence go in after the first. At 5.1
    // s the track would be only 0.1 s behind, which is left alone: 1 + 2 + 1 + 1 = 5 s.
    EXPECT_EQ(writer->frames(), 5 * 16000);
    const Samples decoded = AudioRecorder::load(path());
    // An ASSERT because the lambda below indexes decoded without a bounds check, up to 3.8 s.
    ASSERT_NEAR(double(decoded.size()), 5.0 * 16000, 2048);
    const auto rms = [&](double from, double to) {
        double sum = 0;
        for (size_t i = size_t(from * 16000); i < size_t(to * 16000); ++i)
            sum += double(decoded[i]) * decoded[i];
        return std::sqrt(sum / ((to - from) * 16000));
    };
    // The windows stay 0.2 s clear of the block edges, where lossy encoding blurs the step between
    // sound and silence.
    EXPECT_GT(rms(0.2, 0.8), 0.3);
    EXPECT_LT(rms(1.2, 2.8), 0.01);
    EXPECT_GT(rms(3.2, 3.8), 0.3);
}

TEST_F(ChunkWriterTest, ATrackCutOffMidRecordingCanStillBeRead) {
    auto writer = make();
    const std::vector<float> tone = testing::tone(1.0, 440, 0.3f);
    for (int i = 0; i < 4; ++i)
        writer->write(tone);
    writer->drain();
    // What a crash would leave: the file as it is now, never finished.
    QFile::copy(path(), dir.filePath(QStringLiteral("crashed.m4a")));
    writer->close();

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // Readable and writable by the owner alone; the mask strips the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QString probe = QString::fromUtf8(
        testing::runTool(QStringLiteral("ffprobe"),
                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                          QStringLiteral("stream=codec_name,sample_rate,channels"), QStringLiteral("-of"),
                          QStringLiteral("default=noprint_wrappers=1"), path()}));
    EXPECT_EQ(probe.split('\n', Qt::SkipEmptyParts),
              (QStringList{"codec_name=aac", "sample_rate=16000", "channels=1"}));
    const Samples cut = AudioRecorder::load(dir.filePath(QStringLiteral("crashed.m4a")));
    // Some of the 4 s may be missing from the unfinished copy, but at least 2.5 s must decode. The
    // closed file must hold all of it.
    EXPECT_GE(double(cut.size()), 2.5 * 16000);
    EXPECT_NEAR(double(AudioRecorder::load(path()).size()), 4.0 * 16000, 2048);
}

} // namespace
} // namespace talvoren

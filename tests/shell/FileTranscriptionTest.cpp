/*
 * Exercises file transcription over small or sparse audio files: the choice between sending a file
 * as it is, compressing it first and refusing it, then listening to it in windows, then the model
 * and view that show the outcome. The fixture scripts a speech server reply and holds the settings
 * that tests pass on or alter before a call. Failures reach the tests as exception messages,
 * except in a started run, where the error lands in the FileResultModel. Request counts, bytes
 * read and peak memory show how early a refusal came, not just that it came.
 */
#include "shell/FileTranscription.h"

#include "platform/AudioCodec.h"
#include "shell/FileResultView.h"
#include "shell/ManualSaveDelay.h"
#include "shell/ViewRender.h"
#include "speech/TranscriberFixture.h"
#include "support/InChild.h"
#include "support/ProcStat.h"
#include "support/TestAudio.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace talvoren {
namespace {

using testing::wavHeader;

// Writes a file of `size` bytes starting with `head`; the rest is a hole that takes no disk space.
void writeFile(const QString& path, const QByteArray& head, qint64 size) {
    // Opening for writing empties the file, so the head goes in first and resize then stretches
    // the file to its full size; a size below the head's length would cut the head off. A failed
    // ASSERT here leaves just this helper, and the calling test carries on.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(head);
    ASSERT_TRUE(f.resize(size));
}

// Sets up a cloud run: the server answers a POST to uploadPath with a fixed text, and the settings
// point at that server. The helpers hand the settings over at the time of the call, so a test may
// change the provider between two calls.
class FileTranscriptionTest : public testing::TranscriberFixture {
protected:
    FileTranscriptionTest() {
        settings.provider = Provider::openai;
        settings.endpoint = endpoint;
        settings.dictionary = {"Talvoren"};
        settings.cleanupMode = CleanupMode::rules;
        server.reply("POST", uploadPath, text("hello from the file"));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString raw(const QString& file) { return FileTranscription::rawTranscript(file, settings); }
    // Turns a thrown error into its message so tests can compare plain strings. A call that
    // unexpectedly succeeds yields "no failure", which matches none of the expected messages and
    // so fails the comparison.
    QString failure(const QString& file) {
        try {
            raw(file);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("no failure");
    }

    QTemporaryDir dir;
    Pipeline::Settings settings;
};

TEST_F(FileTranscriptionTest, AnAcceptedFileUpToTheLimitGoesAsItIs) {
    // The size is exactly uploadLimit, so the limit itself still counts as allowed. The upper-case
    // extension has to be accepted too, and the content is not audio, so an attempt to decode or
    // compress it could not end in the same bytes.
    writeFile(path("memo.M4A"), "not decoded, just sent", FileTranscription::uploadLimit);
    EXPECT_EQ(raw(path("memo.M4A")), "hello from the file");
    const auto sent = server.request(0);
    const auto* file = sent.part("file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->filename, "memo.M4A");
    EXPECT_EQ(file->data.size(), FileTranscription::uploadLimit);
    EXPECT_TRUE(file->data.startsWith("not decoded, just sent"));
}

TEST_F(FileTranscriptionTest, ALargerOrForeignFileIsCompressedFirst) {
    // 48 kHz stereo: one byte past the limit is a little over two minutes of sound.
    const quint32 data = quint32(FileTranscription::uploadLimit) - 44 + 4;
    // Header and data together come to uploadLimit + 4 bytes, just over the limit. The header
    // describes 16-bit stereo, so a frame takes 4 bytes.
    writeFile(path("lecture.wav"), wavHeader(48000, 2, data), 44 + data);
    EXPECT_EQ(raw(path("lecture.wav")), "hello from the file");
    const auto* file = server.request(0).part("file");
    ASSERT_NE(file, nullptr);
    // The new name tells the compressed copy from the original, which would have gone out as
    // lecture.wav.
    EXPECT_EQ(file->filename, "audio.m4a");
    EXPECT_LT(file->data.size(), FileTranscription::uploadLimit);
    // Encoded a piece at a time, the copy still holds the whole recording.
    QFile copy(path("sent.m4a"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(file->data);
    // Closing flushes the bytes to disk before the decoder opens the file by name.
    copy.close();
    const auto decoded = AudioCodec::decode(copy.fileName(), 16000);
    ASSERT_TRUE(decoded);
    // A second of the source takes 48000 * 4 bytes, so data divided by that gives seconds, and
    // times 16000 gives the samples expected after decoding. The tolerance of 2048 samples is
    // 0.128 s, so losing a longer piece would fail.
    EXPECT_NEAR(double(decoded->size()), double(data) / (48000 * 4) * 16000, 2048);
}

TEST_F(FileTranscriptionTest, ATwoHourRecordingIsRefusedFromItsHeaderAlone) {
    // Two hours at 16000 samples a second and 2 bytes a sample make 230,400,000 bytes, which still
    // fits the header's 32-bit size.
    const quint32 data = 7200u * 16000u * 2u;
    writeFile(path("two-hours.wav"), wavHeader(16000, 1, data), 44 + qint64(data));
    // Taken after the file is written, so that the difference below covers the attempt alone.
    const qint64 before = testing::bytesRead();
    EXPECT_EQ(failure(path("two-hours.wav")),
              "That file is too large to upload (max ~25 MB after compression)");
    // Less than 1 MiB of a 230 MB file may be read, which leaves no room for decoding it before
    // the refusal.
    EXPECT_LT(testing::bytesRead() - before, 1 << 20);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(FileTranscriptionTest, FilesThatCannotBeReadOrDecoded) {
    // The provider is still the cloud one here. The file isn't sent as it is, so it has to be
    // decoded for compression, and that is where it fails.
    writeFile(path("clip.mkv"), "garbage that no demuxer takes", 4096);
    EXPECT_EQ(failure(path("clip.mkv")),
              "Can't read .mkv files on-device; switch to a cloud engine for this one");
    // The system's own reason has to come through, rather than the message about a format that
    // can't be read.
    EXPECT_TRUE(failure(path("missing.mp3")).contains("No such file or directory"));
    // With the provider switched to local, the same file has to give the same message by the
    // on-device path.
    settings.provider = Provider::local;
    EXPECT_EQ(failure(path("clip.mkv")),
              "Can't read .mkv files on-device; switch to a cloud engine for this one");
    EXPECT_EQ(server.requestCount(), 0);
}

// On-device recognition hears a long file a window at a time: no piece is longer than the window,
// nothing is lost or heard twice, and the progress climbs to the end.
TEST_F(FileTranscriptionTest, OnDeviceFilesAreHeardAWindowAtATime) {
    const quint32 data = 7200u * 16000u * 2u; // two hours of silence, a hole on disk
    writeFile(path("two-hours.wav"), wavHeader(16000, 1, data), 44 + qint64(data));
    size_t longest = 0;
    qint64 total = 0;
    int pieces = 0;
    QList<double> progress;
    // The callback gets one window of samples and returns its text; the pieces come back joined
    // with spaces, in the order heard. The 300 is the longest window in seconds, or 4,800,000
    // samples at 16 kHz.
    const QString text = FileTranscription::transcribeInWindows(
        path("two-hours.wav"), 300,
        [&](const Samples& samples) {
            longest = std::max(longest, samples.size());
            total += qint64(samples.size());
            return QStringLiteral("p%1").arg(++pieces);
        },
        [&](double share) { progress << share; });
    EXPECT_LE(longest, size_t(300 * 16000));
    // An exact match rules out both gaps and overlaps: two hours are 115,200,000 samples.
    EXPECT_EQ(total, 7200LL * 16000);
    // 7200 s in windows of at most 300 s need at least 24 pieces. More are allowed, since a cut
    // may come before the window is full.
    EXPECT_GE(pieces, 24);
    EXPECT_TRUE(text.startsWith("p1 p2 ")) << text.left(40).toStdString();
    ASSERT_FALSE(progress.isEmpty());
    // Sorted order lets a share repeat but never go back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
}

// The window's files are bounded by what a recording is, as every reader's are: one whose header
// says it plays for most of a day, and half a second padded out to 2 GB, are refused at once with
// the reason, and what the work takes does not grow with the file.
TEST_F(FileTranscriptionTest, AFileIsBoundedByWhatARecordingIs) {
    constexpr qint64 twoGB = qint64(2) << 30;
    // The header is truthful here: 2^31 - 44 bytes at 32000 bytes a second play for about 67,100
    // seconds, some 18.6 hours, which is past the 12-hour bound.
    writeFile(path("honest.wav"), wavHeader(16000, 1, quint32(twoGB - 44)), twoGB);
    // The header declares 16000 bytes, half a second, while the file is 2 GB long. The declared
    // length alone would pass the 12-hour bound, so the refusal has to come from elsewhere.
    writeFile(path("padded.wav"), wavHeader(16000, 1, 16000), twoGB);
    writeFile(path("short.wav"), wavHeader(16000, 1, 16000), 44 + 16000);
    // A copy, so that the cloud settings and the on-device settings can serve side by side in the
    // table below.
    Pipeline::Settings onDevice = settings;
    onDevice.provider = Provider::local;
    // Every window heard, as the on-device engines would hear it.
    const auto heard = [](const QString& file, const Pipeline::Settings&) {
        return FileTranscription::transcribeInWindows(file, 300,
                                                      [](const Samples&) { return QStringLiteral("x"); });
    };
    const auto sent = [](const QString& file, const Pipeline::Settings& cloud) {
        return FileTranscription::rawTranscript(file, cloud);
    };
    // Both places are filled by one call to arg with two values. Qt then replaces them in a single
    // pass, so a percent sign in the path is not taken for a place to fill.
    const QString unread = QStringLiteral("The file \u201c%1\u201d couldn\u2019t be read: %2");
    // Each row pairs a file with the way it is transcribed and the whole message expected. The
    // settings are held by pointer, so both objects have to outlive the loop.
    const struct {
        const char* name;
        QString file;
        std::function<QString(const QString&, const Pipeline::Settings&)> transcribe;
        const Pipeline::Settings* with;
        QString refusal;
    } cases[] = {
        {"a day's recording on the device", path("honest.wav"), heard, &onDevice,
         unread.arg(path("honest.wav"), "it\u2019s longer than 12 hours, the longest a recording can be")},
        {"padding on the device", path("padded.wav"), heard, &onDevice,
         "Can't read .wav files on-device; switch to a cloud engine for this one"},
        {"padding for the cloud", path("padded.wav"), sent, &settings,
         "Can't read .wav files on-device; switch to a cloud engine for this one"},
    };
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps bookkeeping and freed blocks of its own, which raises the peak, so
    // its build gets four times the allowance.
    constexpr long mostGrowthKiB = 256 * 1024;
#else
    constexpr long mostGrowthKiB = 64 * 1024;
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto attempt = [&](const QString& file) {
            // Copies the path into the returned closure, so it does not hang on a parameter of
            // attempt, which has returned by the time the child runs it.
            return [&, file] {
                try {
                    c.transcribe(file, *c.with);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    return QString::fromUtf8(e.what()) == c.refusal ? 0 : 1;
                }
                return 2;
            };
        };
        // The same work on half a second of sound is what the test binary costs the child.
        const testing::ChildRun shortRun = testing::inChild(attempt(path("short.wav")), 20000);
        const testing::ChildRun run = testing::inChild(attempt(c.file), 20000);
        EXPECT_EQ(run.code, 0) << "-1: still reading at the deadline; 1: another reason; 2: not refused";
        // Holding the 2 GB file in memory would add 2,097,152 KiB, 32 times the normal allowance
        // of 65,536 KiB.
        EXPECT_LT(run.peakKiB - shortRun.peakKiB, mostGrowthKiB);
    }
}

// Windows are cut in the pauses between words: one-second bursts with half-second gaps, heard
// in windows of ten seconds, are each heard once and whole.
TEST_F(FileTranscriptionTest, WindowsAreCutInThePauses) {
    std::vector<float> sound;
    // 40 bursts with their gaps last 60 seconds, so ten-second windows have to be cut several
    // times. Cuts at exact multiples of ten would hit sound: the one at 20 s falls inside the
    // burst that runs from 19.5 to 20.5 s.
    const int bursts = 40;
    for (int k = 0; k < bursts; ++k) {
        const auto burst = testing::tone(1.0, 440, 0.5f);
        sound.insert(sound.end(), burst.begin(), burst.end());
        sound.insert(sound.end(), 8000, 0.0f);
    }
    const QByteArray pcm = testing::floatsToPcm(sound);
    QFile f(path("bursts.wav"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(wavHeader(16000, 1, quint32(pcm.size())) + pcm);
    f.close();
    int heard = 0;
    FileTranscription::transcribeInWindows(path("bursts.wav"), 10, [&](const Samples& samples) {
        // A burst cut in two would count twice.
        bool loud = false;
        // Looks at two samples in every 80, or 5 ms. One sample of a 440 Hz tone can fall on a
        // zero crossing; the one 40 samples on is 1.1 cycles later and so away from it. Without
        // that second look, a burst could seem to stop and start again and be counted more than
        // once.
        for (size_t i = 0; i < samples.size(); i += 80) {
            const bool now = std::abs(samples[i]) > 0.05f ||
                             (i + 40 < samples.size() && std::abs(samples[i + 40]) > 0.05f);
            // Counts the steps from quiet to loud. The loud flag starts anew with each window, so
            // a window that opens in mid-burst adds one.
            if (now && !loud) ++heard;
            loud = now;
        }
        return QString();
    });
    EXPECT_EQ(heard, bursts);
}

TEST_F(FileTranscriptionTest, TheWindowShowsTheCleanedTextAndTheHistoryKeepsIt) {
    writeFile(path("memo.mp3"), "ID3 not really", 100);
    FileTranscription::Run run;
    run.settings = settings;
    run.transcriberLabel = FileTranscription::transcriberLabel(settings);
    run.tone = Tone::formal;
    QList<HistoryItem> history;
    // The callback writes to a local list, so the list has to live until the run is done; the wait
    // below sees to that.
    run.addHistory = [&](const HistoryItem& item) { history << item; };

    FileResultModel model(QStringLiteral("memo.mp3"));
    FileResultView view(&model);
    view.show();
    FileTranscription::start(&model, path("memo.mp3"), run);
    // Start returns while the work is still under way, with the status already set.
    EXPECT_EQ(model.status(), "Transcribing\u2026");
    ASSERT_TRUE(testing::waitFor([&] { return model.isDone(); }));
    // The focus, and with it a screen reader, goes to the transcript as it comes.
    ASSERT_TRUE(testing::waitFor([&] { return view.focusWidget() == view.findChild<QTextBrowser*>(); }));
    EXPECT_FALSE(model.error());
    EXPECT_EQ(model.raw(), "hello from the file");
    EXPECT_FALSE(model.text().isEmpty());
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].appName, "\U0001F399 memo.mp3");
    // An entry made from a file carries a duration of 0, not the length of the recording.
    EXPECT_EQ(history[0].duration, 0);
    EXPECT_EQ(history[0].tone, Tone::formal);
    EXPECT_EQ(history[0].transcriber, "whisper-1");
    EXPECT_EQ(history[0].mode, DictationMode::dictation);
    EXPECT_EQ(history[0].raw, "hello from the file");

    // What a screen reader says on the transcript: its words, whichever are shown.
    auto* transcript = view.findChild<QTextBrowser*>();
    ASSERT_TRUE(transcript);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(transcript)->text(QAccessible::Name),
              QStringLiteral("Transcript: ") + model.text());
    // Switching to the raw words has to change the accessible name along with the visible text, or
    // a screen reader would go on reading the cleaned version.
    view.setShowRaw(true);
    EXPECT_EQ(view.shownText(), "hello from the file");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(transcript)->text(QAccessible::Name),
              "Transcript: hello from the file");
    view.copy();
    EXPECT_TRUE(view.copied());
    EXPECT_EQ(view.wordCountText(), QStringLiteral("%1 words").arg(wordCount(model.text())));
}

TEST_F(FileTranscriptionTest, AFailedRunShowsItsErrorAndKeepsNoHistory) {
    writeFile(path("clip.mkv"), "garbage", 64);
    FileTranscription::Run run;
    run.settings = settings;
    int added = 0;
    run.addHistory = [&](const HistoryItem&) { ++added; };
    FileResultModel model(QStringLiteral("clip.mkv"));
    FileTranscription::start(&model, path("clip.mkv"), run);
    // A failed run counts as done as well, so the outcome has to be read from error() afterwards.
    ASSERT_TRUE(testing::waitFor([&] { return model.isDone(); }));
    EXPECT_EQ(model.error(), "Can't read .mkv files on-device; switch to a cloud engine for this one");
    EXPECT_EQ(added, 0);
}

TEST(FileResultViewTest, RendersInLightAndDark) {
    // The models are static so that the builders, which capture nothing, can reach them, and so
    // that they outlive the views made from them.
    static FileResultModel done(QStringLiteral("standup.m4a"));
    done.setRaw(QStringLiteral("so um yesterday I finished the the export and today I'll do the review"));
    done.setText(QStringLiteral("Yesterday I finished the export, and today I'll do the review."));
    done.setStatus(std::nullopt);
    const auto [light, dark] = testing::renderLightAndDark("file-result", [] {
        auto view = std::make_unique<FileResultView>(&done);
        view->resize(560, 460);
        return view;
    });
    // A clear gap in average lightness shows that the two pictures really were drawn in different
    // themes, not twice in one.
    EXPECT_GT(testing::averageLightness(light), testing::averageLightness(dark) + 60);

    static FileResultModel working(QStringLiteral("standup.m4a"));
    working.setStatus(QStringLiteral("Transcribing\u2026"));
    testing::renderLightAndDark("file-progress", [] {
        auto view = std::make_unique<FileResultView>(&working);
        view->resize(560, 460);
        return view;
    });
    static FileResultModel failed(QStringLiteral("clip.mkv"));
    failed.setStatus(std::nullopt);
    failed.setError(QStringLiteral("Can't read .mkv files on-device; switch to a cloud engine for this one"));
    testing::renderLightAndDark("file-error", [] {
        auto view = std::make_unique<FileResultView>(&failed);
        view->resize(560, 460);
        return view;
    });
}

TEST(FileTranscriptionFiltersTest, TheDialogStartsInTheMusicFolderElseAtHome) {
    QTemporaryDir home;
    const QString music = home.path() + QStringLiteral("/Music");
    // This has to run before mkpath creates the folder: a configured path that doesn't exist yet
    // falls back to home.
    EXPECT_EQ(FileTranscription::startFolder(music, home.path()), home.path()) << "no music folder yet";
    EXPECT_EQ(FileTranscription::startFolder(QString(), home.path()), home.path()) << "none configured";
    ASSERT_TRUE(QDir().mkpath(music));
    EXPECT_EQ(FileTranscription::startFolder(music, home.path()), music);
    QFile plain(home.path() + QStringLiteral("/Songs"));
    // Opening for writing creates the file, so the path exists but is not a folder, and mere
    // existence must not be enough.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    EXPECT_EQ(FileTranscription::startFolder(plain.fileName(), home.path()), home.path()) << "a file";
}

TEST(FileTranscriptionFiltersTest, OfferAudioVideoAndTheExtraTypes) {
    // Joining the filters into one string keeps the test independent of which group a pattern is
    // listed under.
    const QString filter = FileTranscription::nameFilters().join(' ');
    for (const char* pattern : {"*.mp3", "*.wav", "*.m4a", "*.opus", "*.ogg", "*.webm", "*.flac", "*.mp4"})
        EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << pattern;
}

} // namespace
} // namespace talvoren

#include "platform/linux/PocketSphinxRecognizer.h"
#include "speech/AudioRecorder.h"
#include "support/ProcStat.h"
#include "support/WaitFor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <sys/resource.h>

using namespace talvoren;

namespace {

// A person saying "go forward ten meters", 16 kHz 16-bit mono, from the recogniser's test data.
Samples goForward() {
    QFile raw(QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw"));
    if (!raw.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = raw.readAll();
    Samples out(size_t(bytes.size() / 2));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = float(reinterpret_cast<const qint16*>(bytes.constData())[i]) / 32768.0f;
    return out;
}

// Collects a task's callbacks; wait() returns once a final result or an error came.
struct Collector {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<SpeechRecognizer::Result> results;
    std::optional<SpeechRecognitionError> error;
    bool done = false;

    SpeechRecognizer::ResultHandler handler() {
        return [this](const std::optional<SpeechRecognizer::Result>& r,
                      const std::optional<SpeechRecognitionError>& e) {
            std::lock_guard guard(lock);
            if (r) results.push_back(*r);
            if (e) error = e;
            if (e || (r && r->isFinal)) done = true;
            wake.notify_all();
        };
    }
    bool wait() {
        std::unique_lock guard(lock);
        // Long enough for the sanitizer build on a busy machine: a test that gave up would leave the
        // recogniser writing into a collector that is gone.
        return wake.wait_for(guard, std::chrono::milliseconds(talvoren::testing::scaled(60000)),
                             [this] { return done; });
    }
};

class PocketSphinx : public ::testing::Test {
protected:
    void SetUp() override {
        if (!service.hasModel()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
        english = service.recognizer(QStringLiteral("en-US"));
        ASSERT_TRUE(english);
    }
    QString writeWav(const Samples& samples) {
        const QString path = dir.filePath(QStringLiteral("take%1.wav").arg(++files));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(AudioRecorder::wav(samples));
        return path;
    }
    QTemporaryDir dir;
    QString previewCache = dir.filePath(QStringLiteral("cache/preview-words.dict"));
    // A new install's: without the files the app's build makes.
    PocketSphinxRecognizers service{PocketSphinxRecognizers::defaultModelDir(), QLocale::system(),
                                    previewCache, QString()};
    std::shared_ptr<SpeechRecognizer> english;
    int files = 0;
};

TEST_F(PocketSphinx, TranscribesARecordedSpeakerExactly) {
    const Samples speech = goForward();
    ASSERT_FALSE(speech.empty());
    Collector c;
    english->recognitionTask({writeWav(speech), false, true, {}, true}, c.handler());
    ASSERT_TRUE(c.wait());
    ASSERT_FALSE(c.error) << c.error->message().toStdString();
    ASSERT_EQ(c.results.size(), 1u);
    const SpeechTranscription& t = c.results[0].bestTranscription;
    EXPECT_EQ(t.formattedString, "go forward ten meters");
    ASSERT_EQ(t.segments.size(), 4u);
    QStringList words;
    double previous = -1;
    for (const auto& w : t.segments) {
        words << w.substring;
        EXPECT_GT(w.timestamp, previous);
        EXPECT_GT(w.duration, 0);
        EXPECT_LE(w.timestamp + w.duration, speech.size() / 16000.0 + 0.05);
        previous = w.timestamp;
    }
    EXPECT_EQ(words.join(' '), "go forward ten meters");
    EXPECT_GT(t.segments[0].timestamp, 0.3); // the recording opens with silence
}

TEST_F(PocketSphinx, ReportsPartialResultsOnlyWhenAsked) {
    Collector c;
    english->recognitionTask({writeWav(goForward()), true, true, {}, true}, c.handler());
    ASSERT_TRUE(c.wait());
    ASSERT_GE(c.results.size(), 2u);
    EXPECT_FALSE(c.results.front().isFinal);
    EXPECT_TRUE(c.results.back().isFinal);
}

TEST_F(PocketSphinx, SilenceAndBadFilesAreErrorsWithCodes) {
    Collector silence;
    english->recognitionTask({writeWav(Samples(16000, 0.0f)), false, true, {}, true}, silence.handler());
    ASSERT_TRUE(silence.wait());
    ASSERT_TRUE(silence.error);
    EXPECT_EQ(silence.error->code(), SpeechRecognitionError::noSpeechDetected);

    const QString notWav = dir.filePath(QStringLiteral("notes.txt"));
    QFile f(notWav);
    f.open(QIODevice::WriteOnly);
    f.write("not audio");
    f.close();
    for (const QString& path : {notWav, dir.filePath(QStringLiteral("missing.wav"))}) {
        Collector bad;
        english->recognitionTask({path, false, true, {}, true}, bad.handler());
        ASSERT_TRUE(bad.wait());
        ASSERT_TRUE(bad.error);
        EXPECT_NE(bad.error->code(), SpeechRecognitionError::noSpeechDetected);
    }
}

TEST_F(PocketSphinx, StreamsPartialTextAndFinishesAfterEndOfAudio) {
    const Samples speech = goForward();
    Collector c;
    auto stream = english->streamTask(c.handler());
    for (size_t at = 0; at < speech.size(); at += 1600)
        stream->append(speech.data() + at, std::min<size_t>(1600, speech.size() - at));
    stream->endAudio();
    ASSERT_TRUE(c.wait());
    ASSERT_GE(c.results.size(), 2u);
    EXPECT_FALSE(c.results.front().isFinal);
    EXPECT_EQ(c.results.back().bestTranscription.formattedString, "go forward ten meters");
    EXPECT_TRUE(c.results.back().isFinal);
}

QString streamed(SpeechRecognizer& recognizer, const Samples& speech) {
    Collector c;
    auto stream = recognizer.streamTask(c.handler());
    for (size_t at = 0; at < speech.size(); at += 1600)
        stream->append(speech.data() + at, std::min<size_t>(1600, speech.size() - at));
    stream->endAudio();
    if (!c.wait() || c.results.empty()) return {};
    return c.results.back().bestTranscription.formattedString;
}

// The preview's words are worked out from the language model once and kept in a file that later runs
// read; a file cut short is not used but made again.
TEST_F(PocketSphinx, PreviewWordsComeFromAFileMadeOnce) {
    const Samples speech = goForward();
    EXPECT_EQ(streamed(*english, speech), "go forward ten meters");
    QFile cache(previewCache);
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QByteArray made = cache.readAll();
    cache.close();
    EXPECT_GT(made.count('\n'), 15000);
    EXPECT_TRUE(made.contains("\nforward F AO R W ER D\n"));

    // Only the first lines: a recogniser that used them would not know "forward".
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cache.write(made.left(4000));
    cache.close();
    PocketSphinxRecognizers nextRun(PocketSphinxRecognizers::defaultModelDir(), QLocale::system(),
                                    previewCache);
    EXPECT_EQ(streamed(*nextRun.recognizer(QStringLiteral("en-US")), speech), "go forward ten meters");
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    EXPECT_EQ(cache.readAll(), made);
}

// The CPU time of the child processes this one has waited for.
double childSeconds() {
    rusage used{};
    getrusage(RUSAGE_CHILDREN, &used);
    return double(used.ru_utime.tv_sec) + double(used.ru_utime.tv_usec) / 1e6;
}

// A new install's first live take makes the preview's cut-down model at once, in a child process,
// not in this one and not only after a pause; the takes meanwhile are heard as ever.
TEST_F(PocketSphinx, TheFirstLiveTakeMakesThePreviewModelApart) {
    const double before = childSeconds();
    const QString model = dir.filePath(QStringLiteral("cache/preview-en-us.lm.bin"));
    EXPECT_EQ(streamed(*english, goForward()), "go forward ten meters");
    // The child runs at a low priority, so on a busy machine it takes its time. Its work is
    // counted here once it has ended.
    ASSERT_TRUE(talvoren::testing::waitFor(
        [&] { return QFile::exists(model + QStringLiteral(".key")) && childSeconds() - before > 1.0; },
        300000));
    EXPECT_EQ(streamed(*english, goForward()), "go forward ten meters");

    // A later run finds it and makes nothing again.
    const QDateTime made = QFileInfo(model).lastModified();
    PocketSphinxRecognizers nextRun(PocketSphinxRecognizers::defaultModelDir(), QLocale::system(),
                                    previewCache, QString());
    EXPECT_EQ(streamed(*nextRun.recognizer(QStringLiteral("en-US")), goForward()), "go forward ten meters");
    EXPECT_EQ(QFileInfo(model).lastModified(), made);
}

// The app comes with the preview's files its build made: a new install's takes use them as they are
// and make nothing, neither the word list in the take nor the model in a child.
TEST_F(PocketSphinx, FilesThatCameWithTheAppServeANewInstallsFirstTakes) {
    const QString shipped = QStringLiteral(TALVOREN_SPEECH_FILES);
    ASSERT_TRUE(QFileInfo::exists(shipped + QStringLiteral("/preview-en-us.lm.bin.key")));
    const double before = childSeconds();
    const QString cache = dir.filePath(QStringLiteral("new-install/preview-en-us.dict"));
    PocketSphinxRecognizers newInstall(PocketSphinxRecognizers::defaultModelDir(), QLocale::system(), cache,
                                       shipped);
    const auto recognizer = newInstall.recognizer(QStringLiteral("en-US"));
    for (int take = 0; take < 2; ++take)
        EXPECT_EQ(streamed(*recognizer, goForward()), "go forward ten meters");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("new-install")))) << "nothing was made";
    EXPECT_EQ(childSeconds(), before);

    // Files that no longer match the system's model are not used: the install makes its own.
    QTemporaryDir stale;
    for (const QString& name : QDir(shipped).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(shipped + QLatin1Char('/') + name, stale.filePath(name)));
    QFile damaged(stale.filePath(QStringLiteral("preview-en-us.dict")));
    ASSERT_TRUE(damaged.open(QIODevice::Append));
    damaged.write("forward F AO R W ER D\n");
    damaged.close();
    PocketSphinxRecognizers damagedInstall(PocketSphinxRecognizers::defaultModelDir(), QLocale::system(),
                                           cache, stale.path());
    EXPECT_EQ(streamed(*damagedInstall.recognizer(QStringLiteral("en-US")), goForward()),
              "go forward ten meters");
    EXPECT_TRUE(QFileInfo::exists(cache));
}

// What the other threads of this process have read from files and sockets so far, in bytes: the
// recogniser's, not this one's looking.
qint64 bytesReadElsewhere() {
    return talvoren::testing::bytesRead() -
           talvoren::testing::bytesRead(QStringLiteral("/proc/thread-self/io"));
}

// Readied ahead, the preview's files are checked in the background: the first take reads what its
// decoder loads, not the whole word list and model again to check them, and hears the same words.
TEST_F(PocketSphinx, APreparedRecognizersFirstTakeReadsOnlyWhatItLoads) {
    const QString shipped = QStringLiteral(TALVOREN_SPEECH_FILES);
    const qint64 checked = QFileInfo(shipped + QStringLiteral("/preview-en-us.dict")).size() +
                           QFileInfo(shipped + QStringLiteral("/preview-en-us.lm.bin")).size();
    ASSERT_GT(checked, 1000000);
    const Samples speech = goForward();
    const auto firstTake = [&](const QString& install, bool prepared) {
        PocketSphinxRecognizers installed(PocketSphinxRecognizers::defaultModelDir(), QLocale::system(),
                                          dir.filePath(install + QStringLiteral("/preview-en-us.dict")),
                                          shipped);
        const auto recognizer = installed.recognizer(QStringLiteral("en-US"));
        if (prepared) {
            const qint64 before = bytesReadElsewhere();
            recognizer->prepareStreams();
            EXPECT_TRUE(
                talvoren::testing::waitFor([&] { return bytesReadElsewhere() - before >= checked; }, 60000));
        }
        const qint64 before = bytesReadElsewhere();
        EXPECT_EQ(streamed(*recognizer, speech), "go forward ten meters");
        return bytesReadElsewhere() - before;
    };
    const qint64 unprepared = firstTake(QStringLiteral("one"), false);
    const qint64 prepared = firstTake(QStringLiteral("two"), true);
    EXPECT_LE(prepared, unprepared - checked) << "unprepared " << unprepared << ", prepared " << prepared;
}

// A long take is heard as utterances ended at its pauses, and no word is lost at their seams: the
// text of each is carried into the running text.
TEST_F(PocketSphinx, LongStreamKeepsEveryUtteranceAcrossPauses) {
    const Samples phrase = goForward();
    ASSERT_FALSE(phrase.empty());
    Samples take;
    QStringList expected;
    for (int i = 0; i < 8; ++i) {
        take.insert(take.end(), phrase.begin(), phrase.end());
        take.insert(take.end(), 8000, 0.0f);
        expected << QStringLiteral("go forward ten meters");
    }
    Collector c;
    auto stream = english->streamTask(c.handler());
    for (size_t at = 0; at < take.size(); at += 800)
        stream->append(take.data() + at, std::min<size_t>(800, take.size() - at));
    stream->endAudio();
    ASSERT_TRUE(c.wait());
    EXPECT_EQ(c.results.back().bestTranscription.formattedString, expected.join(' '));
    // Partial results follow the audio a few times a second, not once per chunk.
    EXPECT_LE(c.results.size(), take.size() / 4000 + 1);
}

TEST_F(PocketSphinx, CancelledStreamDeliversNothingMore) {
    const Samples speech = goForward();
    Collector c;
    auto stream = english->streamTask(c.handler());
    stream->cancel();
    stream->append(speech.data(), speech.size());
    stream->endAudio();
    stream.reset();
    std::unique_lock guard(c.lock);
    EXPECT_TRUE(c.results.empty());
}

TEST_F(PocketSphinx, OnlyEnglishHasAModel) {
    // The empty identifier is the system's locale; C and POSIX name no language.
    const struct {
        const char* locale;
        const char* system;
        bool english;
    } cases[] = {{"en-US", "de_DE", true}, {"en_GB", "C", true},  {"en", "C", true}, {"de", "en_US", false},
                 {"hi-IN", "C", false},    {"fr_FR", "C", false}, {"", "C", true},   {"", "POSIX", true},
                 {"", "en_IN", true},      {"", "de_DE", false}};
    for (const auto& c : cases) {
        PocketSphinxRecognizers local(PocketSphinxRecognizers::defaultModelDir(),
                                      QLocale(QString::fromLatin1(c.system)));
        auto r = local.recognizer(QString::fromLatin1(c.locale));
        EXPECT_EQ(bool(r), c.english) << c.locale << " under " << c.system;
        if (r) {
            EXPECT_TRUE(r->supportsOnDeviceRecognition());
            EXPECT_TRUE(r->isAvailable());
        }
    }
    PocketSphinxRecognizers noModel(dir.filePath(QStringLiteral("nowhere")));
    EXPECT_EQ(noModel.recognizer(QStringLiteral("en-US")), nullptr);
}

} // namespace

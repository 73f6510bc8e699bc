/*
 * Checks LocalSpeech from its pure functions outwards: how a recording is cut into chunks, how
 * timed words become segments, then whole calls against a scripted recogniser, and last a run with
 * the real one. The LocalSpeechLegacy fixture installs the fakes; a test queues the outcomes it
 * wants, calls LocalSpeech and reads back the requests the fake recorded. Audio is counted at
 * 16000 samples a second, so 55 s is 880000 samples and 40 s is 640000, and the expected offsets
 * and file sizes follow from that.
 */
#include "speech/LocalSpeech.h"

#include "platform/Folders.h"

#include "support/FakeSpeechRecognizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace talvoren;

namespace {

using Words = std::vector<SpeechTranscription::Word>;

// Index in `all` just past the chunk's last sample. Chunks are views, so pointer distance gives
// the position; this holds only if `all` is the very buffer the chunks were cut from.
size_t endOf(const LocalSpeech::Chunk& chunk, std::span<const float> all) {
    return size_t(chunk.samples.data() - all.data()) + chunk.samples.size();
}

// The temporary files the recogniser was given that still exist.
QStringList leftoverWavs(const FakeSpeechRecognizer& recognizer) {
    QStringList left;
    for (const auto& seen : recognizer.requests())
        if (QFile::exists(seen.request.audioFile)) left << seen.request.audioFile;
    return left;
}

TEST(LocalSpeechChunks, ShortRecordingsAreOneChunk) {
    // An empty recording still gives one chunk, of length 0. 880000 samples are exactly the 55 s
    // limit and are not split yet.
    for (size_t n : {size_t(0), size_t(1), size_t(880000)}) {
        const Samples samples(n, 0.5f);
        const auto chunks = LocalSpeech::chunks(samples, 55, 40);
        ASSERT_EQ(chunks.size(), 1u) << n;
        EXPECT_EQ(chunks[0].offset, 0);
        EXPECT_EQ(chunks[0].samples.size(), n);
    }
}

// A cut falls in the middle of the quietest 0.3 s window, 2400 samples after its start. Windows
// start between 640000 and 880000 - 4800 = 875200, so cuts lie between 642400 and 877600.
TEST(LocalSpeechChunks, CutsAtTheQuietestWindow) {
    struct Case {
        const char* name;
        size_t length;
        std::optional<size_t> quietAt; // first sample of a silent 0.3 s in a loud recording
        size_t expectedCut;
    };
    // The first row is one sample over the limit and silent throughout: every window ties and the
    // one at 640000 wins, giving 642400. In the second, 700000 + 2400 = 702400.
    const Case cases[] = {
        {"silence ties keep the earliest window", 880001, std::nullopt, 642400},
        {"one quiet window", 1000000, 700000, 702400},
        {"quiet window at the last place searched", 900000, 875200, 877600},
    };
    for (const Case& c : cases) {
        Samples samples(c.length, c.quietAt ? 0.3f : 0.0f);
        // A window that covers the silence only partly still holds some loud samples, so the one
        // matching it exactly is the quietest and the expected cut is unique.
        if (c.quietAt) std::fill_n(samples.begin() + long(*c.quietAt), 4800, 0.0f);
        const auto chunks = LocalSpeech::chunks(samples, 55, 40);
        ASSERT_EQ(chunks.size(), 2u) << c.name;
        EXPECT_EQ(endOf(chunks[0], samples), c.expectedCut) << c.name;
        EXPECT_DOUBLE_EQ(chunks[1].offset, double(c.expectedCut) / 16000) << c.name;
        EXPECT_EQ(endOf(chunks[1], samples), c.length) << c.name;
    }
}

TEST(LocalSpeechChunks, LongRecordingsChainChunksWithinBounds) {
    // Three times the limit, so fewer than three chunks would have to break the 55 s bound.
    Samples samples(3 * 880000, 0.0f);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(std::sin(double(i) * 0.01) * 0.2);
    const auto chunks = LocalSpeech::chunks(samples, 55, 40);
    ASSERT_GE(chunks.size(), 3u);
    // Each chunk must begin where the one before it ended, so that no sample is lost or sent
    // twice. The check after the loop closes the chain at the recording's end.
    size_t expectedStart = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const size_t start = size_t(chunks[i].samples.data() - samples.data());
        EXPECT_EQ(start, expectedStart);
        EXPECT_DOUBLE_EQ(chunks[i].offset, double(start) / 16000);
        EXPECT_LE(chunks[i].samples.size(), 880000u);
        // The last chunk is exempt: it is whatever remains, so it may be shorter than 40 s or
        // reach the full 55 s.
        if (i + 1 < chunks.size()) {
            EXPECT_GE(chunks[i].samples.size(), 642400u);
            EXPECT_LE(chunks[i].samples.size(), 877600u);
        }
        expectedStart = start + chunks[i].samples.size();
    }
    EXPECT_EQ(expectedStart, samples.size());
}

TEST(LocalSpeechSegments, PausesOfAtLeastNineTenthsStartASegment) {
    struct Case {
        const char* name;
        Words words;
        double offset;
        std::vector<Transcriber::Segment> expected;
    };
    // Words are text, start and duration, and a gap runs from one word's end to the next one's
    // start. In the first row "two" ends at 0.5 + 0.4 = 0.9 and "three" starts at 1.9, so the gap
    // of 1.0 splits. In the second, 1.0 - 0.1 = 0.9 shows that the limit itself splits too. The
    // offset is added to each start; 40.15 is a chunk starting at sample 642400.
    const Case cases[] = {
        {"gap of one second",
         {{"one", 0.0, 0.4}, {"two", 0.5, 0.4}, {"three", 1.9, 0.3}},
         40.15,
         {{40.15, "one two", std::nullopt}, {40.15 + 1.9, "three", std::nullopt}}},
        {"gap of exactly 0.9 s", {{"a", 0.0, 0.1}, {"b", 1.0, 0.2}}, 0, {{0, "a", {}}, {1.0, "b", {}}}},
        {"short gaps join", {{"a", 0.2, 0.1}, {"b", 0.5, 0.1}}, 2, {{2.2, "a b", {}}}},
        {"no words", {}, 0, {}},
    };
    for (const Case& c : cases) {
        // The transcription's own text is left empty, so the segment texts can come only from the
        // words.
        const auto segments = LocalSpeech::timedSegments({QString(), c.words}, c.offset);
        ASSERT_EQ(segments.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < segments.size(); ++i) {
            EXPECT_DOUBLE_EQ(segments[i].start, c.expected[i].start) << c.name;
            EXPECT_EQ(segments[i].text, c.expected[i].text) << c.name;
            EXPECT_FALSE(segments[i].end) << c.name;
        }
    }
}

// Puts fake recognisers in place for the length of one test. One object answers both for "en-US"
// and for the empty name, so its queue and request log cover both; other languages have no
// recogniser of their own.
class LocalSpeechLegacy : public ::testing::Test {
protected:
    void SetUp() override {
        english = std::make_shared<FakeSpeechRecognizer>();
        service->byLocale.insert(QStringLiteral("en-US"), english);
        service->byLocale.insert(QStringLiteral(""), english);
    }
    std::shared_ptr<FakeSpeechRecognizers> service = std::make_shared<FakeSpeechRecognizers>();
    std::shared_ptr<FakeSpeechRecognizer> english;
    // Must stay below `service`, which it takes when it is constructed. Members are destroyed in
    // reverse order, so the scope ends before the fixture lets go of the fakes.
    ScopedSpeechRecognizers scope{service};
};

TEST_F(LocalSpeechLegacy, JoinsChunksAndSkipsChunksWithoutSpeech) {
    // 125 s of audio: three chunks; the middle one has nothing the recogniser could hear.
    Samples samples(2000000, 0.0f);
    // Silence cuts at 642400 and 1284800, leaving 715200 samples for the third chunk. From this
    // first answer only the first final result counts: the partial before it and the final after
    // it are dropped, and the space in " hello" is trimmed.
    english->enqueue({FakeSpeechRecognizer::partial("hel"),
                      FakeSpeechRecognizer::final(" hello", {{"hello", 1, 0.5}}),
                      FakeSpeechRecognizer::final("ignored")});
    // Code 1110 means a chunk without speech: it adds no text, and the call goes on to the third
    // chunk.
    english->enqueue({FakeSpeechRecognizer::failure(1110)});
    english->enqueue({FakeSpeechRecognizer::final("world ", {{"world", 0.5, 0.5}})});

    const auto result = LocalSpeech::legacyTranscribe(samples, QString(), {});
    EXPECT_EQ(result.text, "hello world");
    ASSERT_EQ(result.segments.size(), 2u);
    EXPECT_DOUBLE_EQ(result.segments[0].start, 1);
    // Word times are relative to their chunk. The third starts at 1284800 / 16000 = 80.3 s, so
    // "world" starts at 80.8 s.
    EXPECT_DOUBLE_EQ(result.segments[1].start, 2 * 642400 / 16000.0 + 0.5);

    const auto seen = english->requests();
    ASSERT_EQ(seen.size(), 3u);
    // Each chunk goes out as a WAV file of its own, in a folder named after the process id. The
    // file has to exist when the recogniser gets it and be gone once the call returns.
    for (const auto& s : seen) {
        EXPECT_TRUE(s.fileExisted);
        EXPECT_TRUE(QFileInfo(s.request.audioFile).fileName().startsWith("talvoren-"));
        EXPECT_EQ(QFileInfo(s.request.audioFile).absolutePath(),
                  QDir(Folders::privateTemp()).absolutePath() + QLatin1Char('/') +
                      QString::number(QCoreApplication::applicationPid()));
        EXPECT_FALSE(s.request.shouldReportPartialResults);
        EXPECT_TRUE(s.request.addsPunctuation);
        EXPECT_TRUE(s.request.requiresOnDeviceRecognition);
    }
    // A 44-byte WAV header and two bytes per sample: 44 + 1284800 = 1284844.
    EXPECT_EQ(seen[0].fileSize, 44 + 2 * 642400);
    EXPECT_TRUE(leftoverWavs(*english).isEmpty());
}

TEST_F(LocalSpeechLegacy, OtherErrorsFailTheWholeCallAndRemoveTheFile) {
    // These three codes give an empty transcript instead of an exception.
    for (int code : {203, 301, 1110}) {
        english->enqueue({FakeSpeechRecognizer::failure(code)});
        EXPECT_EQ(LocalSpeech::legacyTranscribe(Samples(1600, 0.1f), QString(), {}).text, "") << code;
    }
    english->enqueue({FakeSpeechRecognizer::failure(209)});
    try {
        LocalSpeech::legacyTranscribe(Samples(1600, 0.1f), QString(), {});
        FAIL() << "expected an error";
    } catch (const SpeechRecognitionError& e) {
        EXPECT_EQ(e.code(), 209);
    }
    // Four calls, four requests: neither kind of failure is retried.
    EXPECT_EQ(english->requests().size(), 4u);
    EXPECT_TRUE(leftoverWavs(*english).isEmpty());
}

TEST_F(LocalSpeechLegacy, FilesAreReadAndGiveTimedSegments) {
    QTemporaryDir dir;
    const QString path = dir.filePath("meeting.wav");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AudioRecorder::wav(Samples(32000, 0.25f)));
    // Closing writes out what is still buffered; without it the reader could find a shortened
    // file.
    f.close();
    // "hi" ends at 0.3 and "there" starts at 1.5; the gap of 1.2 s makes two segments.
    english->enqueue({FakeSpeechRecognizer::final("hi there", {{"hi", 0.1, 0.2}, {"there", 1.5, 0.3}})});
    const auto segments = LocalSpeech::transcribeSegments(path, QStringLiteral("en-US"), {});
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_DOUBLE_EQ(segments[1].start, 1.5);
    EXPECT_EQ(segments[1].text, "there");
    EXPECT_EQ(english->requests().back().fileSize, 44 + 2 * 32000);
    EXPECT_THROW(LocalSpeech::transcribeSegments(dir.filePath("missing.wav"), QString(), {}), std::exception);
}

TEST_F(LocalSpeechLegacy, VocabularyIsCappedAtAHundred) {
    QStringList many;
    for (int i = 0; i < 150; ++i)
        many << QStringLiteral("w%1").arg(i);
    // The long list keeps its first hundred entries, w0 to w99; the empty one must arrive empty.
    for (const QStringList& vocabulary : {many, QStringList()}) {
        english->enqueue({FakeSpeechRecognizer::final("x")});
        LocalSpeech::legacyTranscribe(Samples(100, 0.1f), QString(), vocabulary);
        const auto request = english->requests().back().request;
        EXPECT_EQ(request.contextualStrings, vocabulary.mid(0, 100));
    }
}

TEST_F(LocalSpeechLegacy, PermissionIsAskedOnlyWhenNeverDecided) {
    using A = SpeechRecognizers::Authorization;
    struct Case {
        A status;
        A answer;
        bool granted;
        int asks;
    };
    // Where the permission is already decided, `answer` is the opposite of it, so a needless
    // question would show in the result as well as in the count.
    const Case cases[] = {
        {A::authorized, A::denied, true, 0},      {A::notDetermined, A::authorized, true, 1},
        {A::notDetermined, A::denied, false, 1},  {A::denied, A::authorized, false, 0},
        {A::restricted, A::authorized, false, 0},
    };
    for (const Case& c : cases) {
        service->status = c.status;
        service->answer = c.answer;
        service->requests = 0;
        EXPECT_EQ(LocalSpeech::requestAuthorization(), c.granted);
        EXPECT_EQ(service->requests, c.asks);
    }
    service->status = A::denied;
    try {
        // Nothing is queued for the recogniser, because the call has to stop at the refused
        // permission.
        LocalSpeech::legacyTranscribe(Samples(10, 0), QString(), {});
        FAIL();
    } catch (const LocalSpeechError& e) {
        EXPECT_EQ(e.kind(), LocalSpeechError::Kind::notAuthorized);
    }
    EXPECT_THROW(LocalSpeech::downloadModel(QString()), LocalSpeechError);
}

TEST_F(LocalSpeechLegacy, MissingOrBusyRecogniserIsUnavailable) {
    // "de" has no recogniser and falls back to the English one, so both rounds meet the same
    // unavailable object.
    english->available = false;
    for (const QString& language : {QStringLiteral("de"), QStringLiteral("")}) {
        try {
            LocalSpeech::legacyTranscribe(Samples(10, 0), language, {});
            FAIL() << language.toStdString();
        } catch (const LocalSpeechError& e) {
            EXPECT_EQ(e.kind(), LocalSpeechError::Kind::unavailable);
        }
    }
}

TEST_F(LocalSpeechLegacy, LanguagesWithoutAModelFallBackToUsEnglish) {
    // Without the entry for the empty name, an unset language also has to take the fallback.
    service->byLocale.remove(QStringLiteral(""));
    for (const QString& language : {QString(), QStringLiteral("de")}) {
        english->enqueue({FakeSpeechRecognizer::final("fine")});
        EXPECT_EQ(LocalSpeech::legacyTranscribe(Samples(10, 0.1f), language, {}).text, "fine")
            << language.toStdString();
        EXPECT_EQ(LocalSpeech::legacyRecognizer(language), english);
    }
    // The status speaks of the language asked for and ignores the fallback, even though
    // transcribing in "de" has just worked.
    EXPECT_EQ(LocalSpeech::status(QStringLiteral("de")), "Language not supported");
    service->byLocale.remove(QStringLiteral("en-US"));
    EXPECT_EQ(LocalSpeech::legacyRecognizer(QStringLiteral("fr")), nullptr);
}

TEST_F(LocalSpeechLegacy, StatusLabelAndOfflineFollowTheRecogniser) {
    using A = SpeechRecognizers::Authorization;
    struct Case {
        const char* name;
        A status;
        QString language;
        bool onDevice;
        QString expectedStatus;
        QString expectedLabel;
        bool offline;
    };
    // The "ta" row shows the split: its status is about Tamil, while label and offline describe
    // the English fallback that would do the work. A refused permission changes the status only.
    const Case cases[] = {
        {"ready", A::authorized, "en-US", true, "Ready", "apple-speech", true},
        {"never asked counts as allowed", A::notDetermined, "", true, "Ready", "apple-speech", true},
        {"server recogniser", A::authorized, "en-US", false, "Ready (uses the speech service's servers)",
         "apple-dictation (Apple servers)", false},
        {"turned off", A::denied, "en-US", true, "Speech Recognition is turned off for Talvoren",
         "apple-speech", true},
        {"restricted", A::restricted, "en-US", true, "Speech Recognition is turned off for Talvoren",
         "apple-speech", true},
        {"no model", A::authorized, "ta", true, "Language not supported", "apple-speech", true},
    };
    for (const Case& c : cases) {
        service->status = c.status;
        english->onDevice = c.onDevice;
        EXPECT_EQ(LocalSpeech::status(c.language), c.expectedStatus) << c.name;
        EXPECT_EQ(LocalSpeech::engineLabel(c.language), c.expectedLabel) << c.name;
        EXPECT_EQ(LocalSpeech::canTranscribeOffline(), c.offline) << c.name;
        // Reading any of these must not ask for permission. The counter is not reset between rows,
        // so it has to stay 0 throughout.
        EXPECT_EQ(service->requests, 0) << c.name;
    }
}

TEST(LocalSpeechLegacyChoice, OnlyOneMeansYes) {
    for (const char* value : {"1"})
        EXPECT_TRUE(LocalSpeech::legacyRequested(value)) << value;
    // The value is compared as exact text: "01" and "1 " are not trimmed or read as numbers.
    for (const char* value : {"", "0", "true", "01", "1 ", "yes"})
        EXPECT_FALSE(LocalSpeech::legacyRequested(value)) << value;
    EXPECT_EQ(LocalSpeech::forceLegacy(), qgetenv("TALVOREN_LEGACY_SPEECH") == "1");
}

TEST(LocalSpeechErrors, SentencesNameTheProblem) {
    EXPECT_EQ(LocalSpeechError::unsupportedLanguage("xx").message(),
              QStringLiteral("The on-device speech engine doesn't support \u201Cxx\u201D"));
    EXPECT_EQ(
        LocalSpeechError::notAuthorized().message(),
        QStringLiteral("Speech recognition on this computer isn't allowed for Talvoren. Add a free Groq key "
                       "in Settings to transcribe in the cloud."));
    EXPECT_STREQ(LocalSpeechError::unavailable().what(),
                 "The speech engine isn't available right now. Check your internet connection, or add a free "
                 "Groq key in Settings.");
}

} // namespace

namespace {

// No fakes are installed here, so the recogniser is the system's own, and the test skips when its
// model or the recording is absent.
TEST(LocalSpeechSystem, LongRecordingIsCutBetweenWordsAndTranscribedWhole) {
    QFile raw(QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw"));
    if (!raw.open(QIODevice::ReadOnly) || !LocalSpeech::legacyRecognizer(QStringLiteral("en-US")))
        GTEST_SKIP() << "the recogniser's English model or test recording is missing";
    const QByteArray bytes = raw.readAll();
    // Two bytes make one 16-bit sample. Dividing by 32768 maps -32768 to -1.0 and keeps the top
    // just below 1.
    Samples once(size_t(bytes.size() / 2));
    for (size_t i = 0; i < once.size(); ++i)
        once[i] = float(reinterpret_cast<const qint16*>(bytes.constData())[i]) / 32768.0f;

    // 14 takes of the sentence with 1.5 s pauses: about a minute, so it needs two chunks.
    Samples take;
    for (int i = 0; i < 14; ++i) {
        take.insert(take.end(), once.begin(), once.end());
        take.insert(take.end(), 24000, 0.0f);
    }
    ASSERT_EQ(LocalSpeech::chunks(take, 55, 40).size(), 2u);

    const auto result = LocalSpeech::legacyTranscribe(take, QStringLiteral("en-US"), {});
    QStringList expected;
    for (int i = 0; i < 14; ++i)
        expected << QStringLiteral("go forward ten meters");
    EXPECT_EQ(result.text, expected.join(' '));
    ASSERT_EQ(result.segments.size(), 14u);
    // Take i starts i periods in, and its first word is expected about 0.46 s later. The 1.5 s
    // pauses exceed 0.9 s, so each take is a segment; takes after the cut are on time only if the
    // second chunk's offset was added.
    const double period = double(once.size() + 24000) / 16000;
    for (size_t i = 0; i < result.segments.size(); ++i) {
        EXPECT_EQ(result.segments[i].text, "go forward ten meters");
        EXPECT_NEAR(result.segments[i].start, double(i) * period + 0.46, 0.3) << i;
    }
    EXPECT_EQ(LocalSpeech::engineLabel(QStringLiteral("en-US")), "apple-speech");
    EXPECT_EQ(LocalSpeech::status(QStringLiteral("de")), "Language not supported");
}

} // namespace

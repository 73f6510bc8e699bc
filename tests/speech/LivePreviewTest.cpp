/*
 * Exercises live captions through a whole take: prepare() picks a recogniser, start() opens a
 * session, feed() streams samples, and stop() returns a PreviewText that can still take in words
 * decoded later. One fixture scripts a fake recogniser to control timing and errors, the other
 * runs PocketSphinx on a recording. The prepared recogniser is static state shared by all tests,
 * so both fixtures clear it in TearDown. Captions reach onText with a delay, which is why tests
 * wait for them.
 */
#include "speech/LivePreview.h"

#include "platform/linux/PocketSphinxRecognizer.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvoren;

namespace {

class LivePreviewFake : public ::testing::Test {
protected:
    // The fake must be registered before prepare(), which looks the locale up at once.
    void SetUp() override {
        service->byLocale.insert(QStringLiteral("en-US"), english);
        LivePreview::prepare(QStringLiteral("en-US"));
        preview.onText = [this](const QString& text) { texts << text; };
    }
    // No recogniser is registered under "none", so preparing it drops the current one; otherwise
    // it would outlive the fixture and be ready in the next test.
    void TearDown() override { LivePreview::prepare(QStringLiteral("none")); }

    std::shared_ptr<FakeSpeechRecognizers> service = std::make_shared<FakeSpeechRecognizers>();
    std::shared_ptr<FakeSpeechRecognizer> english = std::make_shared<FakeSpeechRecognizer>();
    // Members are initialised in the order of declaration, so this has to stay below service.
    ScopedSpeechRecognizers scope{service};
    LivePreview preview;
    QStringList texts;
};

// Each case breaks a single condition and leaves the others met. A preview that could not open
// accepts start(), feed() and stop() without effect and answers with empty text.
TEST_F(LivePreviewFake, NothingOpensWithoutAPreparedOnDeviceRecogniser) {
    using A = SpeechRecognizers::Authorization;
    struct Case {
        const char* name;
        A status;
        QString language;
        bool onDevice;
        bool available;
    };
    const Case cases[] = {
        {"never decided", A::notDetermined, "en-US", true, true},
        {"denied", A::denied, "en-US", true, true},
        {"no recogniser, no fallback", A::authorized, "de-DE", true, true},
        {"server recogniser", A::authorized, "en-US", false, true},
        {"not available now", A::authorized, "en-US", true, false},
    };
    for (const Case& c : cases) {
        // Set before prepare(), which is where these conditions are read.
        service->status = c.status;
        english->onDevice = c.onDevice;
        english->available = c.available;
        LivePreview::prepare(c.language);
        EXPECT_FALSE(LivePreview::isReady(c.language)) << c.name;
        preview.start();
        const float chunk[4] = {0.1f, 0.1f, 0.1f, 0.1f};
        preview.feed(chunk);
        EXPECT_EQ(preview.stop().text(), "") << c.name;
        EXPECT_EQ(english->streamedSamples(), 0u) << c.name;
        EXPECT_EQ(service->requests, 0) << c.name; // preparation never asks
    }
    // Stopping with no session open is allowed, also repeatedly.
    EXPECT_EQ(preview.stop().text(), "");
}

TEST_F(LivePreviewFake, IsReadyPreparesOnceForTheSettingsLanguage) {
    LivePreview::prepare(QStringLiteral("none"));
    // Cleared here because SetUp and the line above have already caused lookups. The first
    // isReady() then has to prepare by itself, and the second reuses what it found.
    service->lookups = 0;
    EXPECT_TRUE(LivePreview::isReady(QStringLiteral("en-US")));
    EXPECT_EQ(service->lookups, 1);
    EXPECT_TRUE(LivePreview::isReady(QStringLiteral("en-US")));
    EXPECT_EQ(service->lookups, 1);
}

TEST_F(LivePreviewFake, StreamsTextAndAnswersTheLatestTrimmed) {
    // An hour keeps the window from closing during the test, which would cancel the stream before
    // the final result below is delivered.
    preview.setLateWordsWindow(std::chrono::hours(1));
    preview.start();
    const std::vector<float> chunk(1600, 0.2f);
    preview.feed(chunk);
    // An empty chunk adds nothing: the total stays at 2 × 1600 = 3200 samples.
    preview.feed(std::span<const float>());
    preview.feed(chunk);
    EXPECT_EQ(english->streamedSamples(), 3200u);

    english->deliverToStream(FakeSpeechRecognizer::partial(" hello\t"));
    english->deliverToStream(FakeSpeechRecognizer::failure(1)); // errors keep the last text
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return !texts.isEmpty(); }));
    EXPECT_EQ(texts.last(), " hello\t"); // delivered as the recogniser gave it

    const PreviewText stopped = preview.stop();
    // latest() is the text known so far, trimmed and without waiting; text() further down includes
    // what arrives after the stop.
    EXPECT_EQ(stopped.latest(), "hello");
    EXPECT_TRUE(english->lastStreamEnded());
    EXPECT_FALSE(english->lastStreamCancelled());

    // The last words, decoded after the stop, reach the captions and the answer.
    english->deliverToStream(FakeSpeechRecognizer::final(" hello there\n"));
    // Returns without using up the hour, because the final result is already there.
    EXPECT_EQ(stopped.text(), "hello there");
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return texts.last() == " hello there\n"; }));
    // The session is closed, so these samples are dropped and the count stays at 3200.
    preview.feed(chunk);
    EXPECT_EQ(english->streamedSamples(), 3200u);
    EXPECT_EQ(preview.stop().text(), "");
}

// Without a final result the answer is the text the window's end finds.
TEST_F(LivePreviewFake, StoppedSessionIsCancelledAfterTheLateWordsWindow) {
    preview.setLateWordsWindow(std::chrono::milliseconds(0));
    preview.start();
    english->deliverToStream(FakeSpeechRecognizer::partial("hello"));
    EXPECT_EQ(preview.stop().text(), "hello");
    // Polled, since the cancellation may come slightly after text() has returned.
    EXPECT_TRUE(talvoren::testing::waitFor([&] { return english->lastStreamCancelled(); }));
}

TEST_F(LivePreviewFake, CaptionWarmUpAsksThenPrepares) {
    LivePreview::prepare(QStringLiteral("none"));
    service->status = SpeechRecognizers::Authorization::notDetermined;
    service->answer = SpeechRecognizers::Authorization::authorized;
    LivePreview::warmUpCaptions(QStringLiteral("en-US"));
    EXPECT_EQ(service->requests, 1);
    service->lookups = 0;
    // Nothing is registered for "fr", yet the answer is true with no lookup: once a recogniser is
    // prepared, isReady() does not compare languages.
    EXPECT_TRUE(LivePreview::isReady(QStringLiteral("fr")));
    EXPECT_EQ(service->lookups, 0);
}

// The system's recogniser and a recorded speaker saying "go forward ten meters".
class LivePreviewSystem : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown runs even after a skip, so it must cope with a service that was never
        // installed.
        if (!service->hasModel()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
        SpeechRecognizers::setShared(service);
        QFile raw(QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw"));
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        samples.resize(size_t(bytes.size() / 2));
        // Scales 16-bit samples to floats from -1 up to just under 1: -32768 becomes -1.0 and
        // 16384 becomes 0.5.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(reinterpret_cast<const qint16*>(bytes.constData())[i]) / 32768.0f;
        LivePreview::prepare(QStringLiteral("en-US"));
        ASSERT_TRUE(LivePreview::isReady(QStringLiteral("en-US")));
        preview.onText = [this](const QString& t) { texts << t; };
    }
    void TearDown() override {
        // Releases the prepared recogniser before the service it came from is withdrawn.
        LivePreview::prepare(QStringLiteral("none"));
        SpeechRecognizers::setShared(nullptr);
    }

    void feedAll() {
        // The last chunk is cut to what is left, as subspan() must not reach past the end: 4000
        // samples would go in as 1600, 1600 and 800.
        for (size_t at = 0; at < samples.size(); at += 1600)
            preview.feed(
                std::span<const float>(samples).subspan(at, std::min<size_t>(1600, samples.size() - at)));
    }

    // Declared first because previewWords and then service are built from it; it is also destroyed
    // last, after the service. Each test gets an empty directory, so a word file found in it was
    // written by that test.
    QTemporaryDir cache;
    const QString previewWords = cache.filePath(QStringLiteral("preview.dict"));
    std::shared_ptr<PocketSphinxRecognizers> service = std::make_shared<PocketSphinxRecognizers>(
        PocketSphinxRecognizers::defaultModelDir(), QLocale::system(), previewWords);
    std::vector<float> samples;
    LivePreview preview;
    QStringList texts;
};

TEST_F(LivePreviewSystem, PocketSphinxCaptionsARecordedSpeaker) {
    preview.start();
    feedAll();
    EXPECT_TRUE(talvoren::testing::waitFor([&] { return !texts.isEmpty() && texts.last() == "go forward ten meters"; }));
    EXPECT_EQ(preview.stop().text(), "go forward ten meters");
    // At least one caption must have come before the complete one, which shows that text appears
    // during the take.
    EXPECT_GE(texts.size(), 2);
    // The first take worked the preview's words out into the file later runs read.
    EXPECT_TRUE(QFile::exists(previewWords));
}

// The take ends while the recogniser is still behind the speech, as on a busy machine: the text
// holds the words it decodes after the stop, up to the last.
TEST_F(LivePreviewSystem, TheTextHoldsTheWordsDecodedAfterTheStop) {
    // Leaves ample time for the backlog. With a short window, text() would return whatever had
    // been decoded by its end. The test deliberately does not wait for captions between feeding
    // and stopping.
    preview.setLateWordsWindow(std::chrono::milliseconds(talvoren::testing::scaled(60000)));
    preview.start();
    feedAll();
    EXPECT_EQ(preview.stop().text(), "go forward ten meters");
}

} // namespace

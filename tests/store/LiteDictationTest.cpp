// Whole takes of the store edition's dictation: the real recorder on a virtual microphone of the
// private sound server, a provider on 127.0.0.1, the clipboard of the running application and a
// history file in a temporary folder.
#include "store/LiteDictation.h"
#include "home/HomeRouter.h"
#include "platform/Clipboard.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "settings/UsageCounter.h"
#include "settings/UsageStats.h"
#include "store/LiteAppDelegate.h"
#include "store/LiteMicButton.h"
#include "store/LitePanel.h"
#include "support/FakeHttpServer.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/TestAudio.h"
#include "support/VirtualMic.h"
#include "support/WaitFor.h"
#include "ui/Motion.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using testing::waitFor;
using Response = FakeHttpServer::Response;
using Phase = LiteDictation::PhaseCase;

// Drives whole dictation takes end to end and checks what reaches the document, the clipboard and
// the history. The fixture wires a dictation object to a virtual microphone and to a local HTTP
// server that plays the provider. A take runs from start, through played samples, to finish; the
// server then answers a transcription request from one scripted list and a cleanup request from
// another, both indexed by one take counter. Tests that need to act while a take is being written
// block the server's answer on a gate. Since the work finishes asynchronously, tests wait for the
// phase to settle before they read results.
Response chatAnswer(const QString& content) {
    // The reply has the chat completion shape, so the cleaned text is found at
    // choices[0].message.content.
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                        {QStringLiteral("content"), content}};
    QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message}};
    return Response::json(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}});
}

// Declaration order matters here: dictation holds raw pointers to settings and history, so it is
// declared after them and destroyed before them. The usage counter reaches usage through the
// fixture, and usage likewise outlives history.
class LiteDictationTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    testing::MemoryPreferences standard, scratch, usagePrefs;
    testing::MemorySecretStore secrets;
    std::unique_ptr<AppSettings> settings;
    QTemporaryDir data;
    std::unique_ptr<UsageStats> usage;
    std::unique_ptr<HistoryStore> history;
    std::unique_ptr<LiteDictation> dictation;
    std::unique_ptr<testing::VirtualMic> mic;
    bool microphoneAllowed = true;

    // What the provider hears and how it cleans it up, take by take.
    std::mutex lock;
    // Entry n of each list belongs to the n-th transcription request since the counter was last
    // zero. An index past the end gives an empty string through QStringList::value, not a crash.
    QStringList heard, cleaned;
    // Atomic because tests read it without taking the lock while the server's handler counts.
    std::atomic<int> transcriptions = 0;
    int status = 200;
    // Null lets the server answer at once; otherwise the handler waits on this gate before it
    // counts and answers a transcription. It points to a gate owned by the test body.
    testing::Gate* hold = nullptr;

    void SetUp() override {
        // GoogleTest still calls TearDown after a skip or a fatal failure here, which is why
        // TearDown checks dictation and mic for null.
        if (!testing::VirtualMic::serverAvailable()) GTEST_SKIP() << "needs the private sound server";
        mic = testing::VirtualMic::create();
        ASSERT_TRUE(mic);
        server.setHandler([this](const FakeHttpServer::Request& request) {
            std::lock_guard guard(lock);
            if (request.path == QLatin1String("/audio/transcriptions")) {
                // The wait happens with the lock held, so a test must not take the lock again
                // until it has opened the gate, or both sides would block.
                if (hold) hold->wait();
                // Post-increment gives this request's own index: the second take gets n = 1, reads
                // heard[1] and leaves the counter at 2. A refused request is counted too.
                const int n = transcriptions++;
                if (status != 200)
                    return Response::json(QJsonObject{{"error", QJsonObject{{"message", "Invalid API Key"}}}},
                                          status);
                return Response::json(QJsonObject{{"text", heard.value(n)}});
            }
            // Any path other than transcription is answered as a cleanup. The counter has already
            // moved past this take, hence the minus one: after the second transcription it is 2,
            // so cleaned[1] is sent.
            return chatAnswer(cleaned.value(transcriptions - 1));
        });
        // These keys end in the name of the provider selected below, which is what sends the
        // requests to the local server.
        standard.setString(QStringLiteral("baseURL.custom"), server.url());
        standard.setString(QStringLiteral("transcriptionModel.custom"), QStringLiteral("whisper-test"));
        standard.setString(QStringLiteral("cleanupModel.custom"), QStringLiteral("fast-test"));
        standard.setString(QStringLiteral("smartModel.custom"), QStringLiteral("smart-test"));
        settings = std::make_unique<AppSettings>(standard, scratch, secrets, LocaleInfo{"US", {"en-US"}});
        settings->setProvider(Provider::custom);
        // Cleanup through the provider gives a successful take its second request, the one
        // answered from the cleaned list.
        settings->setCleanupMode(CleanupMode::api);
        settings->setLanguage(QStringLiteral("en"));
        usage = std::make_unique<UsageStats>(
            usagePrefs, [] { return QDateTime::currentDateTime(); }, UsageStats::HistorySource{});
        history = std::make_unique<HistoryStore>(data.path());
        new UsageCounter(
            *history, [this]() -> UsageStats& { return *usage; }, [](const QString&) {}, history.get());
        // Starts from the application's own services and replaces only the settings, the history
        // and the microphone permission; the rest stays as the application has it, including the
        // clipboard the tests read back.
        LiteDictation::Services s = LiteDictation::Services::application();
        s.settings = settings.get();
        s.history = history.get();
        // Reads the field on each call, so a test can withdraw the permission after the dictation
        // has been built.
        s.microphoneAllowed = [this] { return microphoneAllowed; };
        dictation = std::make_unique<LiteDictation>(std::move(s));
        // Ties the recorder to the virtual microphone, so that the samples it counts are the ones
        // a test plays.
        dictation->recorder().deviceUID = mic->uid();
        // A known marker: a test that still finds "before" has shown that nothing was copied in
        // the meantime.
        Clipboards::system().writeText(QStringLiteral("before"), false);
    }

    void TearDown() override {
        // The edition is a process-wide switch that the hot key test turns on by launching the
        // delegate; left on, it would carry over into later tests.
        Edition::setAppStore(false);
        // Drops a take in progress first, so that the wait below is for work whose result is no
        // longer wanted.
        if (dictation) dictation->clear();
        // No take may still be written when the fixture goes.
        waitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        if (mic) mic->finishPlaying();
    }

    // Records `pcm` from the microphone and finishes the take.
    void record(const QByteArray& pcm) {
        // The assertions in this helper leave only the helper, not the calling test, so callers
        // check the phase themselves afterwards.
        dictation->start();
        ASSERT_EQ(dictation->phase().kind, Phase::listening);
        // Samples are 16 bits wide, so bytes are halved: 16000 bytes add 8000 samples. The current
        // count is included because the microphone is already open and may have delivered samples
        // before the playback starts.
        const qsizetype wanted = dictation->recorder().sampleCount() + pcm.size() / 2;
        mic->play(pcm);
        ASSERT_TRUE(waitFor([&] { return dictation->recorder().sampleCount() >= wanted; }));
        mic->finishPlaying();
        // Finishing comes only after the recorder has counted all the samples; finishing right
        // after play() could cut the take short.
        dictation->finish();
    }

    // True once the phase is neither listening nor working, which includes failed and idle as well
    // as done. A caller that expects success must therefore still check which phase it got.
    bool settled() {
        return waitFor([&] {
            const Phase p = dictation->phase().kind;
            return p != Phase::working && p != Phase::listening;
        });
    }
};

// Three takes run against one document, so each result depends on the text the earlier ones left.
// The lists are filled once and the counter walks through them.
TEST_F(LiteDictationTest, TakesAddToTheDocumentTheClipboardAndTheHistory) {
    heard = {"um so the the deck is ready", "send it to marisol", "and thanks"};
    cleaned = {"The deck is ready.", "Send it to Marisol.", "And thanks."};

    record(testing::speechPcm());
    EXPECT_EQ(dictation->phase().kind, Phase::working);
    ASSERT_TRUE(settled());
    // Compares the whole phase, so a done take must also carry an empty message.
    ASSERT_EQ(dictation->phase(), (LiteDictation::Phase{Phase::done, {}}));
    EXPECT_EQ(dictation->text(), "The deck is ready.");
    EXPECT_TRUE(dictation->copied());
    EXPECT_EQ(Clipboards::system().text(), "The deck is ready.");

    record(testing::speechPcm());
    ASSERT_TRUE(settled());
    // Joined by one space, whole on the clipboard; the history keeps each piece alone.
    EXPECT_EQ(dictation->text(), "The deck is ready. Send it to Marisol.");
    EXPECT_EQ(Clipboards::system().text(), "The deck is ready. Send it to Marisol.");
    ASSERT_EQ(history->items().size(), 2);
    // The newest item comes first in the list. Its text is the cleaned piece and its raw text is
    // the transcript as the provider returned it.
    const HistoryItem newest = history->items().first();
    EXPECT_EQ(newest.text, "Send it to Marisol.");
    EXPECT_EQ(newest.raw, "send it to marisol");
    EXPECT_EQ(newest.appName, "Talvoren");
    EXPECT_FALSE(newest.mode.has_value());
    EXPECT_FALSE(newest.latencyMs.has_value());
    EXPECT_TRUE(newest.transcriber && !newest.transcriber->isEmpty());
    EXPECT_FALSE(newest.cleanup.isEmpty());
    EXPECT_GT(newest.duration, 0);
    // The history file holds both.
    EXPECT_EQ(HistoryStore::read(history->fileURL()).value_or(QList<HistoryItem>{}).size(), 2);

    // A line break the user typed at the end is followed directly.
    dictation->setText(dictation->text() + "\n");
    record(testing::speechPcm());
    ASSERT_TRUE(settled());
    EXPECT_EQ(dictation->text(), "The deck is ready. Send it to Marisol.\nAnd thanks.");

    // Clearing empties the document but leaves the clipboard as copied.
    dictation->clear();
    EXPECT_EQ(dictation->phase().kind, Phase::idle);
    EXPECT_EQ(dictation->text(), "");
    EXPECT_FALSE(dictation->copied());
    EXPECT_EQ(Clipboards::system().text(), "The deck is ready. Send it to Marisol.\nAnd thanks.");
}

// Both failures leave the document, clipboard and history untouched, but they stop at different
// points: the short take before any request, the refused one after its transcription request.
TEST_F(LiteDictationTest, FailedTakesChangeNothing) {
    struct Case {
        const char* name;
        QByteArray pcm;
        int status;
        QString message;
    };
    // The first take is 8000 samples of silence. An empty message in the table means that the
    // wording is left open and only some message is required.
    const Case cases[] = {
        {"too little speech", QByteArray(16000, '\0'), 200, LiteDictation::tooShortMessage},
        {"provider refuses the key", testing::speechPcm(), 401, {}},
    };
    dictation->setText(QStringLiteral("Kept."));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        status = c.status;
        heard = {"words"};
        cleaned = {"Words."};
        // Restarts the indexing, so that each case reads entry 0 and the request count below
        // belongs to this case alone.
        transcriptions = 0;
        record(c.pcm);
        ASSERT_TRUE(settled());
        ASSERT_EQ(dictation->phase().kind, Phase::failed);
        if (!c.message.isEmpty())
            EXPECT_EQ(dictation->phase().message, c.message);
        else
            EXPECT_FALSE(dictation->phase().message.isEmpty());
        // The table's status tells the cases apart: with 200 the take is given up locally and the
        // count stays 0, with 401 exactly one request went out.
        EXPECT_EQ(transcriptions, c.status == 200 ? 0 : 1);
        EXPECT_EQ(dictation->text(), "Kept.");
        EXPECT_FALSE(dictation->copied());
        EXPECT_EQ(Clipboards::system().text(), "before");
        EXPECT_TRUE(history->items().isEmpty());
    }
    // Without the microphone the take never starts.
    microphoneAllowed = false;
    // The refusal is decided inside start(), so the phase can be checked at once without waiting.
    dictation->start();
    EXPECT_EQ(dictation->phase(), (LiteDictation::Phase{Phase::failed, LiteDictation::microphoneMessage}));
    EXPECT_FALSE(dictation->recorder().isRecording());
}

// The record button's ring eases towards each microphone level over 0.1 s, on an injected clock;
// with reduce motion it follows the level at once.
TEST_F(LiteDictationTest, TheLevelRingEasesTowardsEachLevel) {
    // A copy, not a reference, since the live environment is changed on the next lines.
    const Motion::Environment saved = Motion::environment();
    qint64 ms = 1000;
    bool reduce = false;
    Motion::environment().clock = [&] { return ms; };
    Motion::environment().reduceMotion = [&] { return reduce; };
    // Puts the environment back even when an assertion leaves the test early. It is declared after
    // ms and reduce, so it runs while the variables the injected functions refer to still exist;
    // the button, declared later still, is gone by then.
    struct Restore {
        const Motion::Environment& saved;
        ~Restore() { Motion::environment() = saved; }
    } restore{saved};

    LiteMicButton button(*dictation, 72, 40);
    button.show();
    const Transition& ring = button.ring();
    dictation->start();
    ASSERT_EQ(dictation->phase().kind, Phase::listening);
    mic->play(testing::floatsToPcm(testing::tone(2.0, 440, 0.6)));
    // The injected clock stands still at 1000, so a started transition stays at its starting value
    // however long the wait takes. That makes the values read next the exact ends of the ease.
    ASSERT_TRUE(waitFor([&] { return ring.isRunning() && ring.target() > 0.05; }));
    const double from = ring.value(), to = ring.target();
    EXPECT_EQ(to, double(dictation->level()));
    ms += 50;
    // The step is made by hand to sample the injected clock at a chosen moment. At 50 ms the ring
    // must be where easeOut puts it for 0.05 s of 0.1 s.
    const_cast<Transition&>(ring).step();
    EXPECT_NEAR(ring.value(), from + (to - from) * Motion::easeOut(0.05, 0.1), 1e-9);
    // 50 + 60 = 110 ms is past the 100 ms duration, so the ring must sit exactly on the target and
    // stop.
    ms += 60;
    const_cast<Transition&>(ring).step();
    EXPECT_EQ(ring.value(), to);
    EXPECT_FALSE(ring.isRunning());

    reduce = true;
    // Counts only from here, after reduce motion was switched on, so the level compared below was
    // announced under the new rule and not left over from the ease.
    testing::SignalCount levels(dictation.get(), &LiteDictation::levelChanged);
    mic->play(testing::floatsToPcm(testing::tone(1.0, 660, 0.3)));
    ASSERT_TRUE(waitFor([&] { return levels.count() >= 2; }));
    EXPECT_FALSE(ring.isRunning());
    EXPECT_EQ(ring.value(), double(dictation->level()));
    mic->finishPlaying();
    dictation->clear();
    EXPECT_EQ(ring.value(), 0) << "the ring goes with the take";
}

TEST_F(LiteDictationTest, ClearDropsATakeStillBeingWritten) {
    testing::Gate gate;
    {
        // The server's handler reads the pointer under the same lock. The scope ends before the
        // take starts, because the handler needs the lock to answer.
        std::lock_guard guard(lock);
        hold = &gate;
    }
    heard = {"an old take"};
    cleaned = {"An old take."};
    record(testing::speechPcm());
    ASSERT_EQ(dictation->phase().kind, Phase::working);
    // Starting again while it is written changes nothing.
    dictation->start();
    EXPECT_EQ(dictation->phase().kind, Phase::working);

    dictation->clear();
    EXPECT_EQ(dictation->phase().kind, Phase::idle);
    // Opened only after clear(), so the provider's answer is bound to arrive for a take that has
    // already been dropped.
    gate.open();
    // The handler counts after passing the gate, so reaching 1 proves that the late answer was
    // really produced and the checks below do not pass for want of one.
    ASSERT_TRUE(waitFor([&] { return transcriptions == 1; }));
    ASSERT_TRUE(waitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    // Delivers what the finished work may have queued to this thread; without it the checks could
    // pass just because nothing had arrived yet. The second pass takes up events queued during the
    // first.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The old take never lands in the cleared document, on the clipboard or in the history.
    EXPECT_EQ(dictation->phase().kind, Phase::idle);
    EXPECT_EQ(dictation->text(), "");
    EXPECT_EQ(Clipboards::system().text(), "before");
    EXPECT_TRUE(history->items().isEmpty());
}

TEST_F(LiteDictationTest, OperationsOutOfTurnDoNothing) {
    // Finishing with no take, copying an empty document.
    dictation->finish();
    EXPECT_EQ(dictation->phase().kind, Phase::idle);
    dictation->copy();
    EXPECT_FALSE(dictation->copied());
    EXPECT_EQ(Clipboards::system().text(), "before");

    // The second start() must neither restart nor end the take, so the recorder has to be still
    // running afterwards.
    dictation->start();
    ASSERT_EQ(dictation->phase().kind, Phase::listening);
    dictation->start();
    EXPECT_EQ(dictation->phase().kind, Phase::listening);
    EXPECT_TRUE(dictation->recorder().isRecording());
    // Clearing while listening closes the microphone too.
    dictation->clear();
    EXPECT_EQ(dictation->phase().kind, Phase::idle);
    EXPECT_FALSE(dictation->recorder().isRecording());

    // Copy puts the document as it stands, the user's edits included.
    dictation->setText(QStringLiteral("Typed by hand."));
    dictation->copy();
    EXPECT_TRUE(dictation->copied());
    EXPECT_EQ(Clipboards::system().text(), "Typed by hand.");
}

// The hot key's three answers: start with a fresh document and the panel, finish, and nothing
// while the take is written; the panel goes 1.6 s after the take.
TEST_F(LiteDictationTest, HotKeyOpensThePanelFinishesAndHidesItAfterTheTake) {
    testing::MemoryPreferences frames;
    // Collects the delayed actions instead of running a timer, so the test can check the delay and
    // then trigger the action itself without waiting.
    std::vector<std::pair<int, std::function<void()>>> scheduled;
    LiteAppDelegate::Services s;
    s.settings = settings.get();
    s.defaults = &frames;
    s.dictation = dictation.get();
    s.schedule = [&](int ms, std::function<void()> action) { scheduled.emplace_back(ms, std::move(action)); };
    LiteAppDelegate delegate(std::move(s));
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(Edition::appStore());
    // The keyless custom server stays the engine.
    EXPECT_EQ(settings->provider(), Provider::custom);

    testing::Gate gate;
    {
        // Keeps the take in the working phase long enough for the third press to fall into it.
        std::lock_guard guard(lock);
        hold = &gate;
    }
    heard = {"a fresh note"};
    cleaned = {"A fresh note."};
    // Gives the first press something to clear; otherwise the empty text checked below would prove
    // nothing.
    dictation->setText(QStringLiteral("An older document."));
    delegate.shortcutPressed();
    ASSERT_NE(delegate.panel(), nullptr);
    EXPECT_TRUE(delegate.panel()->isVisible());
    EXPECT_EQ(dictation->phase().kind, Phase::listening);
    EXPECT_EQ(dictation->text(), "");
    EXPECT_EQ(delegate.panel()->view()->headline()->text(), "Listening…");
    EXPECT_EQ(delegate.panel()->view()->detail()->text(), "Press Ctrl+Alt+Space again to finish");

    const qsizetype wanted = testing::speechPcm().size() / 2;
    mic->play(testing::speechPcm());
    ASSERT_TRUE(waitFor([&] { return dictation->recorder().sampleCount() >= wanted; }));
    mic->finishPlaying();
    // The same call finishes the take here because the phase is listening, and the next one is
    // ignored because it is working.
    delegate.shortcutPressed();
    ASSERT_EQ(dictation->phase().kind, Phase::working);
    delegate.shortcutPressed();
    EXPECT_EQ(dictation->phase().kind, Phase::working);
    gate.open();
    ASSERT_TRUE(settled());
    EXPECT_EQ(dictation->phase().kind, Phase::done);
    EXPECT_EQ(dictation->text(), "A fresh note.");
    EXPECT_EQ(delegate.panel()->view()->headline()->text(), "Copied. Press Ctrl+V to paste");
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].first, LiteAppDelegate::panelLingerMs);
    // Done alone does not hide the panel; it goes when the scheduled action runs.
    EXPECT_TRUE(delegate.panel()->isVisible());
    scheduled[0].second();
    EXPECT_FALSE(delegate.panel()->isVisible());
}

// Works on the static joining function alone, so it needs neither the fixture nor the sound
// server. A space goes in only between two non-empty parts, and not after a line break; an empty
// piece leaves the document as it was.
TEST(LiteDictationText, PiecesJoinTheDocument) {
    struct Case {
        const char* document;
        const char* piece;
        const char* joined;
    };
    const Case cases[] = {{"", "First.", "First."},
                          {"First.", "Second.", "First. Second."},
                          {"First.\n", "Second.", "First.\nSecond."},
                          {"First.", "", "First."},
                          {"", "", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(LiteDictation::appended(QString::fromUtf8(c.document), QString::fromUtf8(c.piece)),
                  QString::fromUtf8(c.joined))
            << c.document << " + " << c.piece;
}

} // namespace
} // namespace talvoren

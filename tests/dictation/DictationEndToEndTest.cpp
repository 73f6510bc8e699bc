// Whole dictations on the private desktop: our probe window focused, the talk key held and
// released with XTest, espeak-ng speech played into the virtual microphone, a provider on
// 127.0.0.1, and the text read back from the field over the accessibility bus.
#include "dictation/DictationController.h"
#include "dictation/HotkeyMonitor.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/X11Workspace.h"
#include "settings/AppSettings.h"
#include "settings/Diagnostics.h"
#include "settings/HistoryStore.h"
#include "settings/UsageCounter.h"
#include "settings/UsageStats.h"
#include "support/FakeHttpServer.h"
#include "support/FakeSoundClassifier.h"
#include "support/FakeSystemPermissions.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/ProbeWindow.h"
#include "support/TestAudio.h"
#include "support/VirtualMic.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstdio>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using Response = FakeHttpServer::Response;
using State = DictationController::State;

const QByteArray pngBytes =
    QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                        "0000000d49444154789c63f8cfc0f01f0005000201a5e0a9a20000000049454e44ae426082");

Response chatAnswer(const QString& content) {
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                        {QStringLiteral("content"), content}};
    QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message}};
    return Response::json(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}});
}

class DictationEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
        s_lock = new testing::DesktopLock;
        s_probe = new testing::ProbeWindow;
        s_started = s_lock->isLocked() && s_probe->start(QStringLiteral("Dictation probe"));
    }
    static void TearDownTestSuite() {
        delete s_probe;
        s_probe = nullptr;
        delete s_lock;
        s_lock = nullptr;
    }

    FakeHttpServer server;
    testing::MemoryPreferences standard, scratch, defaults;
    testing::MemorySecretStore secrets;
    std::unique_ptr<AppSettings> settings;
    QTemporaryDir data;
    std::unique_ptr<HistoryStore> history;
    testing::FakeSystemPermissions permissions;
    testing::FakeSoundClassifier sounds;
    std::unique_ptr<DictationController> controller;
    std::unique_ptr<HotkeyMonitor> monitor;
    std::unique_ptr<testing::ServerDefaultsLock> micLock;
    Display* display = nullptr;
    // What the provider hears and how it cleans it up.
    QString heard, cleaned;
    std::atomic<int> transcriptions = 0;

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !testing::VirtualMic::serverAvailable())
            GTEST_SKIP() << "needs the private desktop and sound server; run through scripts/with-services";
        ASSERT_TRUE(s_started) << "the probe window did not start";
        micLock = std::make_unique<testing::ServerDefaultsLock>();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);

        server.setHandler([this](const FakeHttpServer::Request& request) {
            // A take may be cut into chunks at pauses: the words come with the first piece only.
            if (request.path == QLatin1String("/audio/transcriptions"))
                return Response::json(
                    QJsonObject{{QStringLiteral("text"), transcriptions++ == 0 ? heard : QString()}});
            return chatAnswer(cleaned);
        });
        standard.setString(QStringLiteral("baseURL.custom"), server.url());
        standard.setString(QStringLiteral("transcriptionModel.custom"), QStringLiteral("whisper-test"));
        standard.setString(QStringLiteral("cleanupModel.custom"), QStringLiteral("fast-test"));
        standard.setString(QStringLiteral("smartModel.custom"), QStringLiteral("smart-test"));
        settings = std::make_unique<AppSettings>(standard, scratch, secrets, LocaleInfo{"US", {"en-US"}});
        settings->setProvider(Provider::custom);
        settings->setApiKey(QStringLiteral("sk-test"));
        settings->setCleanupMode(CleanupMode::api);
        settings->setSoundTheme(SoundTheme::off);
        settings->setTalkMode(TalkMode::holdOrTap);
        history = std::make_unique<HistoryStore>(data.path());
        new UsageCounter(
            *history, []() -> UsageStats& { return UsageStats::shared(); }, [](const QString&) {},
            history.get());
        permissions.microphone = AuthorizationStatus::authorized;

        DictationController::Services s;
        s.settings = settings.get();
        s.history = history.get();
        s.defaults = &defaults;
        s.permissions = &permissions;
        s.sounds = &sounds;
        s.previewReady = [] { return false; };
        s.prewarm = [] {};
        s.askPlaybackQuestion = [](const std::function<void(bool)>& answer) { answer(false); };
        s.loadFailed = [] { return std::optional<FailedStore::Take>(); };
        controller = std::make_unique<DictationController>(std::move(s));
        monitor = std::make_unique<HotkeyMonitor>(HotkeyKey::rightControl);
        monitor->onPress = [this](quint64 flags) { controller->hotkeyPressed(flags); };
        monitor->onRelease = [this](std::optional<double> held) { controller->hotkeyReleased(held); };
        monitor->onModifiersChanged = [this](quint64 flags) { controller->modifiersChanged(flags); };
        monitor->onOtherKeyDown = [this](qint64 code, std::optional<double> sincePress) {
            controller->otherKeyDown(code, sincePress);
        };
        ASSERT_TRUE(monitor->start());

        ASSERT_EQ(probe().send(QStringLiteral("focus field")), "ok");
        setField(QStringLiteral("Note:"), 5);
    }
    void TearDown() override {
        // A test that stops half-way may leave its take running.
        if (controller) testing::waitFor([&] { return controller->state() == State::idle; }, 15000);
        monitor.reset();
        controller.reset();
        if (display) XCloseDisplay(display);
    }

    static testing::ProbeWindow& probe() { return *s_probe; }

    void setField(const QString& text, int caret) {
        ASSERT_EQ(probe().send(QStringLiteral("text ") + text), "ok");
        ASSERT_EQ(probe().send(QStringLiteral("caret %1").arg(caret)), "ok");
        ASSERT_TRUE(fieldShows(text));
    }
    // Asked of the probe itself, while our event loop turns: over the accessibility bus the
    // question could wait for a probe that is waiting for our clipboard.
    QString fieldValue() { return probe().send(QStringLiteral("value")).mid(6); }
    bool fieldShows(const QString& text, int timeoutMs = 15000) {
        return testing::waitFor([&] { return fieldValue() == text; }, timeoutMs);
    }

    // Holds the talk key while the speech plays into the microphone; returns the moment of the
    // key's release.
    QElapsedTimer dictate() {
        transcriptions = 0;
        const KeyCode talkKey = XKeysymToKeycode(display, XK_Control_R);
        XTestFakeKeyEvent(display, talkKey, True, CurrentTime);
        XFlush(display);
        EXPECT_TRUE(testing::waitFor([&] { return controller->state() == State::recording; }, 15000));
        QElapsedTimer held;
        held.start();
        auto mic = testing::VirtualMic::defaultInput();
        mic->play(testing::speechPcm());
        mic->finishPlaying();
        // A press shorter than a hold is a tap, which locks hands-free: the key is held as long
        // as the speech lasts, however fast the pipe took it.
        const qint64 speechMs = testing::speechPcm().size() / 32;
        testing::waitFor([&] { return held.elapsed() >= speechMs; }, int(speechMs) + 1000);
        XTestFakeKeyEvent(display, talkKey, False, CurrentTime);
        XFlush(display);
        QElapsedTimer released;
        released.start();
        return released;
    }
    bool backToIdle() {
        return testing::waitFor([&] { return controller->state() == State::idle; });
    }
    // The paste's check has run and the take is in the history. Until then the field is not
    // read: the probe may be waiting for our clipboard, and a read of its accessibility tree
    // would wait for the probe in turn.
    bool landed(int takes) {
        return testing::waitFor([&] { return history->items().size() == takes; });
    }

    static void setUserClipboard() {
        auto* data = new QMimeData;
        data->setText(QStringLiteral("user's text"));
        data->setData(QStringLiteral("image/png"), pngBytes);
        QGuiApplication::clipboard()->setMimeData(data);
    }
    static bool userClipboardIsBack() {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->text() == QStringLiteral("user's text") &&
               data->data(QStringLiteral("image/png")) == pngBytes &&
               !data->hasFormat(QStringLiteral("x-kde-passwordManagerHint"));
    }

    static inline testing::DesktopLock* s_lock = nullptr;
    static inline testing::ProbeWindow* s_probe = nullptr;
    static inline bool s_started = false;
};

TEST_F(DictationEndToEnd, SpeechBecomesCleanedTextInTheFieldAndTheClipboardComesBack) {
    setUserClipboard();
    heard = QStringLiteral("meet at noon");
    cleaned = QStringLiteral("Meet at noon.");
    QElapsedTimer released = dictate();
    // The keystroke is out once the take is back to idle.
    ASSERT_TRUE(backToIdle());
    const qint64 releaseToPaste = released.elapsed();
    ASSERT_TRUE(landed(1));
    std::fprintf(stderr, "release to paste: %lld ms\n", static_cast<long long>(releaseToPaste));
    // The history item is written as the paste goes: the field shows it once the probe has it.
    EXPECT_TRUE(fieldShows(QStringLiteral("Note: Meet at noon."))) << fieldValue().toStdString();

    const HistoryItem item = history->items().first();
    EXPECT_EQ(item.raw, QStringLiteral("meet at noon"));
    EXPECT_EQ(item.text, QStringLiteral("Meet at noon."));
    EXPECT_EQ(item.transcriber, QStringLiteral("whisper-test"));
    QFile file(data.path() + QStringLiteral("/history.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Meet at noon."));

    Diagnostics::waitForWrites();
    const auto traces = Diagnostics::recent(5);
    ASSERT_FALSE(traces.isEmpty());
    EXPECT_EQ(traces.first().outcome, QStringLiteral("inserted"));
    EXPECT_EQ(traces.first().words, 3);
    EXPECT_EQ(traces.first().transcriber, QStringLiteral("whisper-test"));

    EXPECT_TRUE(testing::waitFor(userClipboardIsBack, 15000));
}

// The second take says "scratch that": the first one's text leaves the field again. With the
// talk key on right Control, and our own paste's Control in between, it is a dictation, not a
// command.
TEST_F(DictationEndToEnd, ScratchThatTakesTheLastDictationOut) {
    heard = QStringLiteral("meet at noon");
    cleaned = QStringLiteral("Meet at noon.");
    dictate();
    ASSERT_TRUE(backToIdle());
    ASSERT_TRUE(landed(1));
    ASSERT_TRUE(fieldShows(QStringLiteral("Note: Meet at noon."))) << fieldValue().toStdString();

    heard = QStringLiteral("scratch that");
    cleaned = QStringLiteral("Scratch that.");
    dictate();
    ASSERT_TRUE(backToIdle());
    EXPECT_TRUE(testing::waitFor([&] { return fieldValue().trimmed() == QStringLiteral("Note:"); }))
        << fieldValue().toStdString();
}

TEST_F(DictationEndToEnd, ADictationReplacesTheSelection) {
    setField(QStringLiteral("see you Monday"), 0);
    ASSERT_EQ(probe().send(QStringLiteral("select 8 6")), "ok");
    heard = QStringLiteral("tuesday");
    cleaned = QStringLiteral("Tuesday");
    dictate();
    ASSERT_TRUE(backToIdle());
    ASSERT_TRUE(landed(1));
    EXPECT_TRUE(fieldShows(QStringLiteral("see you Tuesday"))) << fieldValue().toStdString();
}

} // namespace
} // namespace talvoren

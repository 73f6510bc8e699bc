// The first-run window walked through on the private desktop: the footer's default button by
// Return, the permissions granted, the talk key held through XTest during the key test (which must
// not dictate), then a real take on the First dictation step: speech played into the virtual
// microphone, the provider on 127.0.0.1, the text pasted into the practice box and the step
// turning to its success view.
#include "dictation/DictationController.h"
#include "dictation/HotkeyMonitor.h"
#include "onboarding/OnboardingKit.h"
#include "onboarding/OnboardingView.h"
#include "support/FakeHttpServer.h"
#include "support/FakeSoundClassifier.h"
#include "support/PrivateHome.h"
#include "support/ProbeWindow.h"
#include "support/TestAudio.h"
#include "support/VirtualMic.h"

#include "OnboardingFixture.h"
#include "support/WaitFor.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using Response = FakeHttpServer::Response;
using State = DictationController::State;

// Joins the real controller and key monitor to a local provider and in-memory settings, and drives
// them by XTest input. The locks are declared first, so they are destroyed last and stay held
// while everything else is torn down.
class OnboardingDesktop : public ::testing::Test {
protected:
    std::unique_ptr<testing::DesktopLock> lock;
    std::unique_ptr<testing::ServerDefaultsLock> micLock;
    FakeHttpServer server;
    testing::OnboardingFixture f;
    testing::MemoryPreferences defaults;
    testing::FakeSoundClassifier sounds;
    std::unique_ptr<DictationController> controller;
    std::unique_ptr<HotkeyMonitor> monitor;
    Display* display = nullptr;
    // Counts transcription requests, so that only the first one is answered with words.
    std::atomic<int> transcriptions = 0;
    int finishes = 0;

    void SetUp() override {
        // A skip here returns before anything is built. TearDown still runs after it, which is why
        // it tests the controller and the display for null.
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !testing::VirtualMic::serverAvailable())
            GTEST_SKIP() << "needs the private desktop and sound server; run through scripts/with-services";
        lock = std::make_unique<testing::DesktopLock>();
        ASSERT_TRUE(lock->isLocked());
        micLock = std::make_unique<testing::ServerDefaultsLock>();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);

        // Paths other than the transcription one get the cleaned sentence as a chat reply. It
        // differs from the raw transcript, so finding it in the box shows that the cleanup reply
        // was used.
        server.setHandler([this](const FakeHttpServer::Request& request) {
            if (request.path == QLatin1String("/audio/transcriptions"))
                return Response::json(
                    QJsonObject{{"text", transcriptions++ == 0
                                             ? "um, hey, this is my first dictation, no wait, my first test"
                                             : ""}});
            QJsonObject message{{"role", "assistant"}, {"content", "Hey, this is my first test."}};
            return Response::json(
                QJsonObject{{"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", message}}}}});
        });
        // The provider's address and models are stored before the settings object is built over
        // the same store.
        f.standard.setString("baseURL.custom", server.url());
        f.standard.setString("transcriptionModel.custom", "whisper-test");
        f.standard.setString("cleanupModel.custom", "fast-test");
        f.standard.setString("smartModel.custom", "smart-test");
        // This replaces the fixture's settings object, so it must come before the controller is
        // handed the raw pointer below.
        f.settings =
            std::make_unique<AppSettings>(f.standard, f.scratch, f.secrets, LocaleInfo{"US", {"en-US"}});
        f.settings->setProvider(Provider::custom);
        f.settings->setApiKey("sk-test");
        f.settings->setCleanupMode(CleanupMode::api);
        f.settings->setSoundTheme(SoundTheme::off);
        f.settings->setTalkMode(TalkMode::holdOrTap);
        f.settings->setHotkey(HotkeyKey::rightControl);

        DictationController::Services s;
        s.settings = f.settings.get();
        s.history = &f.history;
        s.defaults = &defaults;
        s.permissions = &f.permissions;
        s.sounds = &sounds;
        s.previewReady = [] { return false; };
        s.prewarm = [] {};
        // Answers no at once, so the take never waits on a question.
        s.askPlaybackQuestion = [](const std::function<void(bool)>& answer) { answer(false); };
        s.loadFailed = [] { return std::optional<FailedStore::Take>(); };
        controller = std::make_unique<DictationController>(std::move(s));
        // The monitor is given its key separately from the settings; both must name right Control,
        // the key the test presses.
        monitor = std::make_unique<HotkeyMonitor>(HotkeyKey::rightControl);
        monitor->onPress = [this](quint64 flags) { controller->hotkeyPressed(flags); };
        monitor->onRelease = [this](std::optional<double> held) { controller->hotkeyReleased(held); };
        monitor->onModifiersChanged = [this](quint64 flags) { controller->modifiersChanged(flags); };
        monitor->onOtherKeyDown = [this](qint64 code, std::optional<double> sincePress) {
            controller->otherKeyDown(code, sincePress);
        };
        ASSERT_TRUE(monitor->start());
    }
    void TearDown() override {
        // The history is written as the text goes in, before the take has wound down.
        if (controller) testing::waitFor([&] { return controller->state() == State::idle; }, 15000);
        // The monitor goes first because its callbacks use the controller through `this`.
        monitor.reset();
        controller.reset();
        // The flag is static and outlives the fixture, so it is cleared for the next test in the
        // process.
        DictationController::paused = false;
        if (display) XCloseDisplay(display);
    }

    // Xlib buffers requests, so without the flush the event could stay on this connection while
    // the test waits for its effect.
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down, CurrentTime);
        XFlush(display);
    }
    void tap(KeySym sym) {
        key(sym, true);
        key(sym, false);
    }
    // Sends a real pointer click at the widget's centre unless a point in its own coordinates is
    // given. The -1 keeps the pointer on its current screen.
    void click(QWidget* widget, std::optional<QPoint> point = std::nullopt) {
        const QPoint at = widget->mapToGlobal(point.value_or(widget->rect().center()));
        XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
    }
};

TEST_F(OnboardingDesktop, StepsWalkedWithTheRealTalkKeyAndAFirstDictationLandsInTheBox) {
    // These are set before the view opens, leaving accessibility as the permission still to be
    // granted on step 1.
    f.permissions.microphone = AuthorizationStatus::authorized;
    f.whisperPresent = true;
    OnboardingView view(f.services(), 0, [this] { ++finishes; });
    view.setWindowTitle("Onboarding probe");
    view.show();
    view.raise();
    view.activateWindow();
    ASSERT_TRUE(
        testing::waitFor([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }, 10000));
    // A click on the sidebar gives the window the keyboard, as the user's first click would.
    click(&view, QPoint(100, 420));
    ASSERT_TRUE(testing::waitFor([&] { return view.isActiveWindow(); }, 10000));

    // Return presses "Set up in a minute"; granting the last permission moves on by itself.
    tap(XK_Return);
    ASSERT_TRUE(testing::waitFor([&] { return view.model().step() == 1; }, 5000));
    f.permissions.accessibility = true;
    ASSERT_TRUE(testing::waitFor([&] { return view.model().step() == 2; }, 5000));

    // The key test sees the real key; holding it does not dictate.
    EXPECT_TRUE(DictationController::paused);
    key(XK_Control_R, true);
    ASSERT_TRUE(testing::waitFor([&] { return view.model().keyDown(); }, 5000));
    EXPECT_TRUE(view.model().keyWorks());
    key(XK_Control_R, false);
    ASSERT_TRUE(testing::waitFor([&] { return !view.model().keyDown(); }, 5000));
    // The monitor hears this press as well, so an idle controller and an empty history show that
    // the pause held it back.
    EXPECT_EQ(controller->state(), State::idle);
    EXPECT_TRUE(f.history.items().isEmpty());

    tap(XK_Return);
    ASSERT_TRUE(testing::waitFor([&] { return view.model().step() == 3; }, 5000));
    // Leaving the key test has to lift the pause, or the hold on the practice step would record
    // nothing.
    EXPECT_FALSE(DictationController::paused);
    tap(XK_Return);
    ASSERT_TRUE(testing::waitFor([&] { return view.model().step() == 4; }, 5000));

    auto* box = view.stepWidget()->findChild<QPlainTextEdit*>("practice");
    ASSERT_TRUE(box);
    // The box needs the keyboard focus before the take, since the text is to land there.
    click(box);
    ASSERT_TRUE(testing::waitFor([&] { return box->hasFocus(); }, 5000));

    key(XK_Control_R, true);
    // Playback starts only once recording has begun, so the opening words are not lost.
    ASSERT_TRUE(testing::waitFor([&] { return controller->state() == State::recording; }, 5000));
    QElapsedTimer held;
    held.start();
    auto mic = testing::VirtualMic::defaultInput();
    mic->play(testing::speechPcm());
    mic->finishPlaying();
    // Converts the buffer's size to milliseconds: a size of 64000 gives 2000.
    const qint64 speechMs = testing::speechPcm().size() / 32;
    // Keeps the key down for the length of the speech while events go on being handled. The limit
    // is a second longer, so for 2000 ms the elapsed time ends the wait, not the 3000 ms limit.
    testing::waitFor([&] { return held.elapsed() >= speechMs; }, int(speechMs) + 1000);
    key(XK_Control_R, false);

    ASSERT_TRUE(testing::waitFor([&] { return f.history.items().size() == 1; }, 30000));
    ASSERT_TRUE(
        testing::waitFor([&] { return box->toPlainText().contains("Hey, this is my first test."); }, 15000))
        << box->toPlainText().toStdString();
    EXPECT_TRUE(view.model().succeeded());
    EXPECT_EQ(view.footerButtons().last()->text(), "Continue");
    EXPECT_TRUE(testing::waitFor([&] { return controller->state() == State::idle; }, 15000));

    // The buttons are fetched again for each click, as the footer belongs to the current step.
    // These clicks are direct calls, so the step is checked without waiting.
    view.footerButtons().last()->click();
    ASSERT_EQ(view.model().step(), 5);
    view.footerButtons().last()->click();
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(DictationController::paused);
}

// The windows of a process on the display, with their sizes, from the window manager's list.
QList<QSize> windowsOf(Display* display, qint64 pid) {
    QList<QSize> sizes;
    // True asks only for an atom that already exists. None means no client has ever named it on
    // this server, so the list comes back empty.
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", True);
    const Atom wmPid = XInternAtom(display, "_NET_WM_PID", True);
    if (clientList == None || wmPid == None) return sizes;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Reads at most 1024 window ids. Success with null data means the property is absent, so both
    // are checked.
    if (XGetWindowProperty(display, DefaultRootWindow(display), clientList, 0, 1024, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) != Success ||
        !data)
        return sizes;
    // Xlib returns 32-bit properties as an array of longs, whatever the size of a long, so the ids
    // can be read as `Window` and the pid below as unsigned long.
    const auto* windows = reinterpret_cast<Window*>(data);
    for (unsigned long i = 0; i < count; ++i) {
        unsigned char* pidData = nullptr;
        unsigned long pidCount = 0;
        if (XGetWindowProperty(display, windows[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                               &pidCount, &after, &pidData) == Success &&
            pidData) {
            // A window without the property, or with a different count, is not matched. The value
            // is read before its buffer is freed.
            const bool ours = pidCount == 1 && qint64(*reinterpret_cast<unsigned long*>(pidData)) == pid;
            XFree(pidData);
            XWindowAttributes attributes;
            if (ours && XGetWindowAttributes(display, windows[i], &attributes))
                sizes << QSize(attributes.width, attributes.height);
        }
    }
    XFree(data);
    return sizes;
}

// The real app started with nothing stored: on this desktop the permissions are there from the
// start, and still the first launch opens the first-run window, not the home window.
TEST(OnboardingFirstLaunch, AFirstLaunchWithEmptySettingsOpensOnboarding) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the private desktop";
    testing::DesktopLock lock;
    ASSERT_TRUE(lock.isLocked());
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    QTemporaryDir home, runtime;
    // The XDG specification wants the runtime directory open to its owner alone, mode 0700.
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess app;
    QProcessEnvironment env = talvoren::testing::environmentInHome(home.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    // Forces X11, since windows of another platform would not appear in the list read from this
    // display.
    env.insert("QT_QPA_PLATFORM", "xcb");
    // A key inherited from the caller's environment would mean the app did not start with nothing
    // set.
    env.remove("TALVOREN_API_KEY");
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(TALVOREN_BINARY_PATH), {});
    ASSERT_TRUE(app.waitForStarted(talvoren::testing::scaled(10000)));
    // The first-run window is recognised by its size, 820 by 580. The result is kept and checked
    // after the app has been stopped, so a failure can show its whole output.
    const bool opened = testing::waitFor(
        [&] { return windowsOf(display, app.processId()).contains(QSize(820, 580)); }, 30000);
    // Listed again while the app still runs, because its windows vanish with it.
    const QList<QSize> windows = windowsOf(display, app.processId());
    app.terminate();
    // The app is asked to quit first and killed only if it has not ended in time; the wait after
    // that lets a killed process finish.
    if (!app.waitForFinished(talvoren::testing::scaled(10000))) app.kill();
    app.waitForFinished(talvoren::testing::scaled(5000));
    XCloseDisplay(display);
    EXPECT_TRUE(opened) << app.readAll().toStdString();
    EXPECT_FALSE(windows.contains(QSize(1120, 720))) << "the home window did not open";
    QSettings conf(home.filePath(".config/Talvoren/Talvoren.conf"), QSettings::IniFormat);
    // Read after the process has ended. A missing key counts as false, so the check fails only if
    // the launch itself stored the flag as true.
    EXPECT_FALSE(conf.value("onboarded", false).toBool());
}

} // namespace
} // namespace talvoren

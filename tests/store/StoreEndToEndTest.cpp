// The real store edition on the private desktop: its hot key pressed with XTest opens the panel
// and starts a take from the virtual microphone; pressed again, the take is written by a provider
// on 127.0.0.1 and ends on the clipboard and in the history.
#include <gtest/gtest.h>

#include "settings/HistoryStore.h"
#include "support/FakeHttpServer.h"
#include "support/PrivateHome.h"
#include "support/ProbeWindow.h"
#include "support/TestAudio.h"
#include "support/VirtualMic.h"
#include "support/WaitFor.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using testing::waitFor;

// Whether a window of this title is on screen, looked for through the whole tree (the window
// manager reparents clients into its frames).
bool viewable(Display* display, Window window, const char* title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const bool match = qstrcmp(name, title) == 0;
        XFree(name);
        if (match) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
                return true;
        }
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i)
        found = viewable(display, children[i], title);
    if (children) XFree(children);
    return found;
}

// The store program as a user runs it from a shell: its help is its own, and an option of the full
// edition ends it at once with a message instead of starting a window that ignores it.
TEST(StoreProgram, HelpAndRefusedOptions) {
    const struct {
        QStringList args;
        int exitCode;
        const char* said; // what it writes, to standard output for help and standard error else
    } cases[] = {
        {{"--help"}, 0, "Usage: talvoren-store [OPTION]"},
        {{"--dictate-files", "a.wav"}, 2, "talvoren-store: unknown option '--dictate-files'"},
        {{"--open-page", "settings"}, 2, "talvoren-store: unknown option '--open-page'"},
        {{"--demo-pill"}, 2, "talvoren-store: unknown option '--demo-pill'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess run;
        run.start(QStringLiteral(TALVOREN_STORE_BINARY_PATH), c.args);
        ASSERT_TRUE(run.waitForFinished(testing::scaled(30000))) << "still running";
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), c.exitCode);
        const QByteArray said = c.exitCode == 0 ? run.readAllStandardOutput() : run.readAllStandardError();
        EXPECT_TRUE(said.contains(c.said)) << said.toStdString();
        if (c.exitCode == 0) {
            EXPECT_FALSE(said.contains("--dictate-files"));
        }
    }
}

class StoreEndToEnd : public ::testing::Test {
protected:
    QTemporaryDir home, runtime;
    QProcess app;
    Display* display = nullptr;
    std::unique_ptr<testing::DesktopLock> desktop;
    std::unique_ptr<testing::ServerDefaultsLock> sound;

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !testing::VirtualMic::serverAvailable())
            GTEST_SKIP() << "needs the private desktop and sound server; run through scripts/with-services";
        desktop = std::make_unique<testing::DesktopLock>();
        ASSERT_TRUE(desktop->isLocked());
        sound = std::make_unique<testing::ServerDefaultsLock>();
        ASSERT_TRUE(sound->isLocked());
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            if (!app.waitForFinished(talvoren::testing::scaled(5000))) app.kill();
            app.waitForFinished(talvoren::testing::scaled(5000));
        }
        if (display) XCloseDisplay(display);
    }

    void start() {
        const QString root = home.path();
        QProcessEnvironment env = talvoren::testing::environmentInHome(root);
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("TALVOREN_API_KEY");
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(TALVOREN_STORE_BINARY_PATH), {});
    }

    void hotKey() {
        const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
        const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
        const KeyCode space = XKeysymToKeycode(display, XK_space);
        for (KeyCode code : {control, alt, space})
            XTestFakeKeyEvent(display, code, True, CurrentTime);
        for (KeyCode code : {space, alt, control})
            XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
    }

    std::string output() { return QString::fromUtf8(app.readAll()).toStdString(); }
};

TEST_F(StoreEndToEnd, TheHotKeyDictatesIntoTheClipboardAndTheHistory) {
    FakeHttpServer provider;
    std::atomic<int> transcriptions = 0;
    provider.setHandler([&](const FakeHttpServer::Request& request) {
        if (request.path == QLatin1String("/audio/transcriptions")) {
            ++transcriptions;
            return FakeHttpServer::Response::json(QJsonObject{{"text", "hello from the store edition"}});
        }
        return FakeHttpServer::Response::json(QJsonObject{}, 404);
    });
    {
        // A keyless custom server: it stays chosen at launch.
        QSettings conf(home.filePath(".config/Talvoren/Talvoren.conf"), QSettings::IniFormat);
        conf.setValue("onboarded", true);
        conf.setValue("provider", "custom");
        conf.setValue("baseURL.custom", provider.url());
        conf.setValue("transcriptionModel.custom", "whisper-test");
        conf.setValue("cleanupMode", "rules");
        conf.setValue("language", "en");
        conf.setValue("soundTheme", "off");
    }
    auto mic = testing::VirtualMic::defaultInput();
    ASSERT_TRUE(mic);
    // Another program on the display may still own the clipboard for a moment (an app a test
    // before this one started, giving the user's contents back): ours must stick first.
    ASSERT_TRUE(waitFor([] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->text() != QLatin1String("before")) clipboard->setText(QStringLiteral("before"));
        return clipboard->text() == QLatin1String("before");
    }));

    start();
    // The main window shows once the hot key is registered.
    ASSERT_TRUE(waitFor([&] { return viewable(display, DefaultRootWindow(display), "Talvoren"); }, 30000))
        << output();
    EXPECT_FALSE(viewable(display, DefaultRootWindow(display), "Talvoren Dictation"));

    hotKey();
    ASSERT_TRUE(waitFor([&] { return viewable(display, DefaultRootWindow(display), "Talvoren Dictation"); }))
        << output();
    const std::optional<quint32> source = mic->sourceIndex();
    ASSERT_TRUE(waitFor([&] {
        return testing::VirtualMic::recordingStreamOf(app.processId(), source, true).has_value();
    })) << output();
    // Silence longer than the pipe's buffer after the speech: once it is written, the speech has
    // reached the recording.
    const QByteArray pcm = testing::speechPcm() + QByteArray(3 * 16000 * 2, '\0');
    QElapsedTimer speaking;
    speaking.start();
    mic->play(pcm);
    mic->finishPlaying();
    // The take lasts as long as what was said, however fast the pipe took it: the recording gets
    // the sound at the server's pace, and a slow build would stop it before the speech arrived.
    const qint64 soundMs = pcm.size() / 32;
    waitFor([&] { return speaking.elapsed() >= soundMs; }, int(soundMs) + 1000);

    hotKey();
    ASSERT_TRUE(waitFor(
        [&] { return QGuiApplication::clipboard()->text() != "before" && transcriptions > 0; }, 30000))
        << output();
    // The local rules clean it up (no model is set up for the custom server).
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, "Hello from the store edition");
    EXPECT_EQ(transcriptions, 1);
    const QString file = home.filePath(".local/share/Talvoren/history.json");
    ASSERT_TRUE(waitFor([&] { return HistoryStore::read(file).value_or(QList<HistoryItem>{}).size() == 1; }));
    const HistoryItem item = HistoryStore::read(file)->first();
    EXPECT_EQ(item.text, copied);
    EXPECT_EQ(item.raw, "hello from the store edition");
    EXPECT_EQ(item.appName, "Talvoren");
    // The panel goes away a moment after the take.
    EXPECT_TRUE(
        waitFor([&] { return !viewable(display, DefaultRootWindow(display), "Talvoren Dictation"); }));
    // The keyless custom provider is still the one chosen.
    QSettings conf(home.filePath(".config/Talvoren/Talvoren.conf"), QSettings::IniFormat);
    EXPECT_EQ(conf.value("provider").toString(), "custom");
    EXPECT_EQ(app.state(), QProcess::Running) << output();
}

} // namespace
} // namespace talvoren

// The focused-field snapshot read for real: our probe window under the private X display,
// window manager and AT-SPI bus that scripts/with-services starts.
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/AccessibilityBus.h"
#include "platform/linux/BusCalls.h"
#include "platform/linux/X11Workspace.h"
#include "settings/FocusContext.h"
#include "support/ProbeWindow.h"
#include "support/ProcStat.h"
#include "support/QtPrinters.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>

#include <X11/Xlib.h>

using namespace talvoren;

namespace {

using talvoren::testing::DesktopLock;
using talvoren::testing::ProbeWindow;
using talvoren::testing::waitFor;

// The dash is outside ASCII, so comparing titles also checks that they are decoded properly.
const QString probeTitle = QStringLiteral("Probe notes — draft");

// One probe process and one desktop lock serve the whole suite, and SetUp brings the focus back to
// the probe's text field before each test. Field text and caret carry over from test to test, so a
// test that depends on them sets them itself.
class AtspiAccessibilityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without a display the pointers stay null and s_started stays false. SetUp skips on the
        // same condition before it touches the probe.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
        // The desktop file is how the program names an application and finds its id.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                               QStringLiteral("/applications");
        QDir().mkpath(folder);
        // The names the tests expect come from here: the file's base name is the bundle identifier
        // org.talvoren.FocusProbe, and its Name line is the application name. StartupWMClass ties
        // the probe's window to this entry.
        QFile entry(folder + QStringLiteral("/org.talvoren.FocusProbe.desktop"));
        if (entry.open(QIODevice::WriteOnly | QIODevice::Truncate))
            entry.write("[Desktop Entry]\nType=Application\nName=Focus Probe\n"
                        "Exec=talvoren-focus-probe\nStartupWMClass=talvoren-focus-probe\n");
        entry.close();
        s_lock = new DesktopLock;
        s_probe = new ProbeWindow;
        // The window is not started unless the lock was obtained. A failure of either is kept in
        // s_started and reported by SetUp in each test.
        s_started = s_lock->isLocked() && s_probe->start(probeTitle);
    }
    static void TearDownTestSuite() {
        // The probe goes first, while the lock still keeps the desktop for this suite.
        delete s_probe;
        s_probe = nullptr;
        delete s_lock;
        s_lock = nullptr;
    }

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display; run the tests through scripts/with-services";
        ASSERT_TRUE(s_started) << "the probe window did not start";
        ASSERT_EQ(probe().send(QStringLiteral("focus field")), "ok");
        // The window manager and the accessibility bus catch up on their own time.
        ASSERT_TRUE(waitFor([this] {
            // Two separate sources must agree before a test begins: the workspace has to report
            // the probe's process as frontmost, and the accessibility tree has to yield a role for
            // the focused element. Either may lag behind the other.
            const auto app = workspace().frontmostApplication();
            if (!app || app->processIdentifier != probe().pid()) return false;
            return FocusContext::capture(accessibility(), app, false).role.has_value();
        })) << "the probe window never became the focused one";
    }

    // Dereferences without a check, so it is usable only once SetUp has passed its s_started
    // assertion.
    static ProbeWindow& probe() { return *s_probe; }
    static X11Workspace& workspace() { return X11Workspace::shared(); }
    static Accessibility& accessibility() { return Accessibilities::system(); }

    // Asks for the frontmost application anew on each call, so the result follows the focus as it
    // stands now. With readText false it fills the names, role and element but leaves the text and
    // caret fields unset.
    FocusContext capture(bool readText = true) {
        return FocusContext::capture(accessibility(), workspace().frontmostApplication(), readText);
    }

    // The text goes first because the caret position refers to it. Positions are counted in UTF-16
    // units. A failed assertion in here leaves only this helper; the calling test goes on with the
    // failure recorded.
    void setField(const QString& text, int caret) {
        ASSERT_EQ(probe().send(QStringLiteral("text ") + text), "ok");
        ASSERT_EQ(probe().send(QStringLiteral("caret %1").arg(caret)), "ok");
    }

    static inline DesktopLock* s_lock = nullptr;
    static inline ProbeWindow* s_probe = nullptr;
    static inline bool s_started = false;
};

} // namespace

TEST_F(AtspiAccessibilityTest, NamesTheFrontmostApplicationAndWindow) {
    const auto app = workspace().frontmostApplication();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->processIdentifier, probe().pid());
    EXPECT_EQ(app->bundleIdentifier, "org.talvoren.FocusProbe");
    EXPECT_EQ(app->localizedName, "Focus Probe");

    const FocusContext context = capture(false);
    EXPECT_EQ(context.appName, "Focus Probe");
    EXPECT_EQ(context.windowTitle, probeTitle);
    EXPECT_EQ(context.role, "AXTextField");
    EXPECT_FALSE(context.isSecureField);
    EXPECT_TRUE(context.element);
    // These are optionals, so the line tests that nothing was read at all; an empty string would
    // count as read and fail.
    EXPECT_FALSE(context.textBefore || context.selectedText || context.caretRect);
}

TEST_F(AtspiAccessibilityTest, ReadsTextBeforeTheCaretAndTheCaretRectangle) {
    // The caret stands at 19, just after "café". The same text takes 22 bytes in UTF-8, so an
    // offset counted in bytes would cut it in the wrong place.
    setField(QStringLiteral("Grüße from the café, see you"), 19);
    const FocusContext context = capture();
    EXPECT_EQ(context.textBefore, "Grüße from the café");
    // Present but empty: the selection was asked for and there is none.
    EXPECT_EQ(context.selectedText, "");
    ASSERT_TRUE(context.caretRect);
    // Bottom-left origin: the window sits in the upper part of a 1024-pixel-high screen.
    EXPECT_GT(context.caretRect->x(), 100);
    EXPECT_GT(context.caretRect->y(), 1024 / 2);
    EXPECT_GT(context.caretRect->height(), 2);
    EXPECT_LT(context.caretRect->height(), 200);
    EXPECT_EQ(context.caretRect->width(), 1);

    // The caret after a character is that character's right edge, further right.
    setField(QStringLiteral("Grüße from the café, see you"), 5);
    // Position 5 is the end of "Grüße", on the same line as position 19, so only the horizontal
    // position has to differ.
    const FocusContext earlier = capture();
    ASSERT_TRUE(earlier.caretRect);
    EXPECT_LT(earlier.caretRect->x(), context.caretRect->x());
}

TEST_F(AtspiAccessibilityTest, ReadsAtMost300UnitsBeforeTheCaret) {
    QString text;
    // The numbered words make each stretch of the text different, so a window of 300 units taken
    // from the wrong place cannot match by chance. The text is cut to exactly 1000 units so that
    // the caret can stand at its end.
    for (int i = 0; text.size() < 1000; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    text.truncate(1000);
    setField(text, 1000);
    EXPECT_EQ(capture().textBefore, text.right(300));

    // At the start of the field the text before the caret is an empty string, not a missing value.
    setField(text, 0);
    EXPECT_EQ(capture().textBefore, "");
}

TEST_F(AtspiAccessibilityTest, CharactersBeyondTheBasicPlaneCountAsTwoUnits) {
    // Qt's bridge counts offsets in UTF-16 units, GTK in characters: every offset this program
    // hands the bus must be in the element's own count.
    const QString smile = QStringLiteral("\U0001F600");
    // The field holds 3 + 2 + 3 = 8 units but only 7 characters, so a caret at 8 is the end only
    // when counting units.
    setField(QStringLiteral("Hi ") + smile + QStringLiteral(" yo"), 8);
    EXPECT_EQ(capture().textBefore, QStringLiteral("Hi ") + smile + QStringLiteral(" yo"));
    // Two units back from 8 is 6, the start of "yo". The probe's state line gives the caret, the
    // start of the selection and the selected text.
    EXPECT_TRUE(capture().selectBeforeCaret(2));
    EXPECT_EQ(probe().send(QStringLiteral("state")), "state 8 6 yo");

    setField(QStringLiteral("Hi ") + smile + QStringLiteral(" yo"), 8);
    // Five units back from 8 is 3, exactly before the smile. Counting characters would start one
    // place too early and take in the space.
    EXPECT_TRUE(capture().selectBeforeCaret(5));
    EXPECT_EQ(probe().send(QStringLiteral("state")),
              QStringLiteral("state 8 3 ") + smile + QStringLiteral(" yo"));

    // The probe's select takes a start and a length. The text before ends at the start of the
    // selection: 3 + 2 + 1 = 6 units.
    ASSERT_EQ(probe().send(QStringLiteral("select 6 2")), "ok");
    const FocusContext selected = capture();
    EXPECT_EQ(selected.selectedText, "yo");
    EXPECT_EQ(selected.textBefore, QStringLiteral("Hi ") + smile + QStringLiteral(" "));

    // Each group is 4 units long, so the loop stops at exactly 1000. The last 300 units are 75
    // whole groups, and the expected text never begins in the middle of a surrogate pair.
    QString many;
    while (many.size() < 1000)
        many += QStringLiteral("w") + smile + QStringLiteral(" ");
    setField(many, int(many.size()));
    EXPECT_EQ(capture().textBefore, many.right(300));
}

TEST_F(AtspiAccessibilityTest, TurnsOnTheDesktopSwitchForApplicationsThatWaitForIt) {
    // Switches the desktop flag off directly over the session bus, so that finding it on later can
    // be credited to enableManualAccessibility.
    QDBusMessage off = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    off << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(false));
    ASSERT_EQ(BusCalls::call(QDBusConnection::sessionBus(), off, -1).type(), QDBusMessage::ReplyMessage);
    // The comparison also fails when the switch could not be read, as an empty optional does not
    // equal false.
    ASSERT_EQ(AccessibilityBus::isEnabled(), false);
    const auto application = accessibility().applicationElement(probe().pid());
    ASSERT_TRUE(application);
    EXPECT_TRUE(application->enableManualAccessibility());
    // However late the bus gets to it.
    EXPECT_TRUE(waitFor([] { return AccessibilityBus::isEnabled(talvoren::testing::scaled(1000)) == true; }))
        << "the switch stayed off";
}

TEST_F(AtspiAccessibilityTest, AWindowThatNamesNoProcessKeepsItsTitle) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    // The window sets no process property, which is why the workspace has to report process 0 for
    // it.
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    const QByteArray title = "Untracked window \xE2\x80\x94 notes";
    // Format 8 makes this a string of bytes, so the length is the UTF-8 byte count and not the
    // number of characters.
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.constData()), int(title.size()));
    XMapRaised(display, window);
    // Waits until the server has handled the requests so far, so the window exists and its mapping
    // was asked for before the activation message goes out.
    XSync(display, False);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = 2; // from a pager: the window manager obeys without question
    // Activation is asked of the window manager through the root window, with the two event masks
    // the window manager conventions prescribe.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &message);
    XFlush(display);
    // Only an expectation, so that the window and the display connection are still closed when it
    // fails. A leftover window could keep the focus away from the probe in later tests.
    EXPECT_TRUE(waitFor([] {
        const auto app = workspace().frontmostApplication();
        return app && app->processIdentifier == 0;
    }));
    // Must be read before the window is destroyed; the checks can wait until after the clean-up.
    const FocusContext context = capture(false);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    EXPECT_EQ(context.windowTitle, QString::fromUtf8(title));
    // With no process there is no application to look up in the accessibility tree, so the title
    // is there but no role is.
    EXPECT_FALSE(context.role);
}

TEST_F(AtspiAccessibilityTest, ReadsTheSelection) {
    setField(QStringLiteral("Hello brave world"), 0);
    // Selects 5 units from position 6, the word "brave"; the 6 units in front of it are "Hello "
    // with its space.
    ASSERT_EQ(probe().send(QStringLiteral("select 6 5")), "ok");
    const FocusContext context = capture();
    EXPECT_EQ(context.selectedText, "brave");
    EXPECT_EQ(context.textBefore, "Hello ");
}

TEST_F(AtspiAccessibilityTest, SelectsBeforeTheCaret) {
    setField(QStringLiteral("Hello world"), 11);
    const FocusContext context = capture();
    // 11 - 5 = 6, the start of "world". The probe's own state confirms that the selection really
    // changed in the field.
    EXPECT_TRUE(context.selectBeforeCaret(5));
    EXPECT_EQ(probe().send(QStringLiteral("state")), "state 11 6 world");

    setField(QStringLiteral("Hello world"), 4);
    // Only 4 units stand before the caret, so a request for 5 is refused as a whole instead of
    // being shortened. The state shows the caret still at 4 and -1 for no selection.
    EXPECT_FALSE(capture().selectBeforeCaret(5));
    EXPECT_EQ(probe().send(QStringLiteral("state")), "state 4 -1");
}

TEST_F(AtspiAccessibilityTest, RefusesThePasswordField) {
    ASSERT_EQ(probe().send(QStringLiteral("focus password")), "ok");
    // Waits for the focus to reach the password field; a capture taken too early could still
    // describe the plain text field.
    ASSERT_TRUE(waitFor([this] { return capture(false).isSecureField; }));
    // Text is asked for here, so its absence below is a refusal and not just a matter of not
    // asking. The element itself is still handed out.
    const FocusContext context = capture(true);
    EXPECT_TRUE(context.isSecureField);
    EXPECT_EQ(context.role, "AXTextField");
    EXPECT_TRUE(context.element);
    EXPECT_FALSE(context.textBefore || context.selectedText || context.caretRect);
}

TEST_F(AtspiAccessibilityTest, ReadsTheVisibleTextOfTheWindow) {
    // The draft stands in the focused field, whose element is passed to visibleText below. The
    // expected text must not contain it, only the window's other content.
    setField(QStringLiteral("my unsent draft"), 3);
    const FocusContext context = capture(false);
    const auto text =
        FocusContext::visibleText(accessibility(), workspace().frontmostApplication(), context.element, 4000);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "Meeting notes for Thursday\nBring the quarterly figures");
}

TEST_F(AtspiAccessibilityTest, WithoutTheBusHoldsOnlyTheNames) {
    // Points new accessibility connections at a socket that does not exist. The variable is
    // cleared straight after the capture, before any check, so that later tests get the real bus
    // again.
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/talvoren-no-bus");
    const FocusContext context = capture();
    qunsetenv("AT_SPI_BUS_ADDRESS");
    EXPECT_TRUE(accessibility().isTrusted()) << "the bus should answer again";
    EXPECT_EQ(context.appName, "Focus Probe");
    EXPECT_EQ(context.bundleID, "org.talvoren.FocusProbe");
    // Only what the workspace supplies survives, the application's name and identifier; the title
    // is empty and the element missing.
    EXPECT_EQ(context.windowTitle, "");
    EXPECT_FALSE(context.role || context.element);
}

TEST_F(AtspiAccessibilityTest, AHungApplicationDoesNotStallTheCapture) {
    // Looked up while the probe still runs, so the clock below covers the capture alone.
    const auto app = workspace().frontmostApplication();
    ASSERT_TRUE(app);
    probe().signal(SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    const FocusContext context = FocusContext::capture(accessibility(), app, true);
    const qint64 elapsed = clock.elapsed();
    // Resumed before any check: the later tests share this probe, and a stopped one would not
    // answer their commands.
    probe().signal(SIGCONT);
    // The bus's own time-out is 25 s; ours bound each read to a quarter second, and the few reads
    // a capture makes stay within a budget of 3 s.
    EXPECT_LT(elapsed, 3000);
    EXPECT_EQ(context.appName, "Focus Probe");
    EXPECT_FALSE(context.textBefore);
}

// A program's name on the bus can go while its process runs on (a Chromium just started can drop
// it): an element found before then is no program that stopped answering, so a paste is not held
// back from it. Its process, stopped, still is one.
TEST_F(AtspiAccessibilityTest, AnElementWhoseProgramLeftTheBusIsJudgedByItsProcess) {
    // A process of its own, because the test replaces its program and ends it. The suite's shared
    // probe has to live on.
    ProbeWindow leaving;
    const QString title = QStringLiteral("Leaving probe");
    ASSERT_TRUE(leaving.start(title));
    ASSERT_EQ(leaving.send(QStringLiteral("focus field")), "ok");
    // Outlives the polling, since the element captured here is questioned again after its program
    // has left the bus.
    FocusContext context;
    ASSERT_TRUE(waitFor([&] {
        context = capture(false);
        // The title tells this window from the shared probe, which is open at the same time and
        // has a field as well.
        return context.windowTitle == title && context.element;
    })) << "the second probe's field was never found";
    EXPECT_TRUE(context.element->answers());

    ASSERT_EQ(leaving.send(QStringLiteral("become sleep")), "ok");
    // The process id stays while the program changes, so the kernel's name for the process shows
    // when the replacement has happened.
    const QString comm = QStringLiteral("/proc/%1/comm").arg(leaving.pid());
    ASSERT_TRUE(waitFor([&] {
        QFile file(comm);
        return file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "sleep";
    }));
    // Asked while the bus may still be taking the old name back, it answers once that is done.
    EXPECT_TRUE(waitFor([&] { return context.element->answers(); }))
        << "an element whose program left the bus read as a program that does not answer";

    leaving.signal(SIGSTOP);
    // The signal takes effect once the process is next scheduled.
    ASSERT_TRUE(waitFor([&] { return talvoren::testing::statFields(leaving.pid()).value(0) == "T"; }));
    EXPECT_FALSE(context.element->answers()) << "a stopped process took the paste";
    // A stopped process does not act on SIGTERM until it is continued, so the order of these two
    // signals matters.
    leaving.signal(SIGCONT);
    leaving.signal(SIGTERM);
}

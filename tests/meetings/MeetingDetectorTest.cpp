/*
 * Checks when a card offering meeting notes appears, what it says and what takes it down. Small X
 * windows pose as call apps, while the fixture's plain fields answer the detector's questions
 * about microphone, recording, dictation and calendar through callbacks. A test changes a field,
 * calls check() by hand and then looks at the panel. New windows and titles reach the workspace
 * with a delay, so a test waits for them before it calls check().
 */
#include "meetings/MeetingDetector.h"

#include "meetings/FloatingCard.h"
#include "platform/linux/X11Workspace.h"
#include "support/ProbeWindow.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace talvoren {
namespace {

using testing::waitFor;

// A window on the private X display that looks like another application's.
class AppWindow {
public:
    AppWindow(Display* display, const char* wmClass, const QString& title, long pid) : m_display(display) {
        m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
        QByteArray name(wmClass);
        XClassHint hint{name.data(), name.data()};
        XSetClassHint(display, m_window, &hint);
        setTitle(title);
        // Xlib reads format 32 data as an array of long, even where long has 64 bits, which is why
        // pid is a long: an int would be read past its end.
        XChangeProperty(display, m_window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapWindow(display, m_window);
        XSync(display, False);
    }
    // Windows are locals of the test body, so they are destroyed before TearDown closes the
    // display they need.
    ~AppWindow() {
        XDestroyWindow(m_display, m_window);
        XSync(m_display, False);
    }
    void setTitle(const QString& title) {
        const QByteArray utf8 = title.toUtf8();
        // The length counts UTF-8 bytes, not characters, or a title with accents would be cut
        // short.
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_NAME", False),
                        XInternAtom(m_display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.constData()), int(utf8.size()));
        XSync(m_display, False);
    }

private:
    Display* m_display;
    Window m_window;
};

class CallDetection : public ::testing::Test {
protected:
    testing::DesktopLock desktop;
    // Null when no X server can be reached; SetUp then skips the test, yet TearDown still runs and
    // has to check for it.
    Display* display = XOpenDisplay(nullptr);
    X11Workspace workspace;
    // The callbacks read these fields each time they are called, so a change takes effect at the
    // next check().
    bool micInUse = false;
    bool recording = false;
    bool dictating = false;
    bool offer = true;
    int starts = 0;
    std::optional<CalendarMeeting> happening;
    std::unique_ptr<MeetingDetector> detector;

    void SetUp() override {
        if (!display) GTEST_SKIP() << "no X display: run the tests through scripts/with-services";
        MeetingDetector::Context c;
        c.workspace = &workspace;
        c.offerMeetingNotes = [this] { return offer; };
        c.setOfferMeetingNotes = [this](bool on) { offer = on; };
        c.isRecording = [this] { return recording; };
        c.dictationBusy = [this] { return dictating; };
        c.someoneIsRecording = [this] { return micInUse; };
        c.happeningNow = [this] { return happening; };
        c.startNotes = [this] { ++starts; };
        detector = std::make_unique<MeetingDetector>(c);
    }
    void TearDown() override {
        detector.reset();
        if (display) XCloseDisplay(display);
    }

    // The panel may be null before the first offer; title() and press() do not test for that, so
    // call them only once shown() is true.
    bool shown() const { return detector->panel() && detector->panel()->isVisible(); }
    QString title() const { return detector->panel()->content()->findChild<QLabel*>("title")->text(); }
    void press(const char* button) {
        detector->panel()->content()->findChild<QPushButton*>(button)->click();
        // A failed ASSERT leaves only this helper, and the test that called it goes on.
        ASSERT_TRUE(waitFor([&] { return !shown(); }));
    }
    bool appears(const QString& name) {
        // An empty optional never equals a name, so the wait goes on while no call app is found.
        return waitFor([&] { return MeetingDetector::callApp(workspace, true) == name; }, 5000);
    }
};

TEST_F(CallDetection, OfferedOncePerCall) {
    AppWindow zoom(display, "zoom", "Zoom Meeting", 900001);
    ASSERT_TRUE(appears("Zoom"));

    detector->check(); // the call app alone
    EXPECT_FALSE(shown());
    micInUse = true;
    detector->check();
    ASSERT_TRUE(shown());
    EXPECT_EQ(title(), "Zoom call detected");
    press("notNow");
    detector->check();
    EXPECT_FALSE(shown()); // not again for the same call

    // A released microphone ends the call even though the Zoom window is still open, so the next
    // use counts as a new call and may be offered again.
    micInUse = false;
    detector->check();
    EXPECT_FALSE(detector->offeredThisCall());
    micInUse = true;
    happening = CalendarMeeting{"e", "Design review", {}, {}, {"Ana"}, true};
    detector->check();
    ASSERT_TRUE(shown());
    EXPECT_EQ(title(), "Design review");

    dictating = true; // nothing changes during a dictation take
    detector->check();
    EXPECT_TRUE(shown());
    dictating = false;
    recording = true;
    detector->check();
    ASSERT_TRUE(waitFor([&] { return !shown(); }));

    recording = false;
    micInUse = false;
    detector->check();
    micInUse = true;
    detector->check();
    ASSERT_TRUE(shown());
    press("start");
    EXPECT_EQ(starts, 1);

    micInUse = false;
    detector->check();
    micInUse = true;
    detector->check();
    press("never");
    EXPECT_FALSE(offer);
    micInUse = false;
    detector->check();
    EXPECT_TRUE(detector->offeredThisCall()); // the setting off: polls do nothing
}

TEST_F(CallDetection, ChatAppsCountInFrontAndBrowserTabsByTitle) {
    {
        AppWindow slack(display, "slack", "Slack | general", 900002);
        // The word meeting in a tab title is not enough to make it a call.
        AppWindow browser(display, "firefox", "Inbox - meeting notes", 900003);
        // Slack behind the browser is only chatting; the browser tab is no call either.
        ASSERT_TRUE(waitFor([&] {
            const auto front = workspace.frontmostApplication();
            return front && front->processIdentifier == 900003 && workspace.runningApplications().size() >= 2;
        }));
        EXPECT_EQ(MeetingDetector::callApp(workspace, true), std::nullopt);
        browser.setTitle("Standup - Meet - Mozilla Firefox");
        EXPECT_TRUE(appears("Google Meet"));
        EXPECT_EQ(MeetingDetector::callApp(workspace, false), std::nullopt); // titles need accessibility
        browser.setTitle("Chat | Microsoft Teams");
        EXPECT_TRUE(appears("Microsoft Teams"));
    }
    // Opened first, so that Slack, mapped last, ends up in front; the pair above is gone by now
    // because its block has ended.
    AppWindow browser(display, "firefox", "Weekly | Teams", 900005);
    AppWindow slack(display, "slack", "Slack huddle", 900004);
    EXPECT_TRUE(appears("Slack")); // frontmost now
}

TEST_F(CallDetection, TheOfferHidesItself) {
    MeetingDetector::Context c;
    c.workspace = &workspace;
    c.someoneIsRecording = [] { return true; };
    c.hideAfterMs = 50;
    MeetingDetector quick(c);
    AppWindow zoom(display, "zoom", "Zoom", 900006);
    ASSERT_TRUE(appears("Zoom"));
    quick.check();
    ASSERT_TRUE(quick.panel() && quick.panel()->isVisible());
    EXPECT_TRUE(waitFor([&] { return !quick.panel()->isVisible(); }));
}

} // namespace
} // namespace talvoren

// Insertion for real: our probe window on the private X display, pasted into with XTest through
// the desktop's clipboard, read back over the accessibility bus.
#include "dictation/SpokenEdits.h"
#include "dictation/TakeProcessor.h"
#include "dictation/TextInserter.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/X11Workspace.h"
#include "support/MemoryClipboard.h"
#include "support/ProbeWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace talvoren {
namespace {

using testing::DesktopLock;
using testing::ManualSchedule;
using testing::ProbeWindow;
using testing::waitFor;

const QByteArray pngBytes = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                                                "1f15c4890000000d49444154789c63f8cfc0f01f0005000201a5e0a9a200"
                                                "00000049454e44ae426082");

// Google Test builds a fresh fixture object for each test, so the inserter and its clock start
// anew, while the probe window and the desktop lock are static and shared by the suite. Time for
// the inserter is moved by hand with schedule.advance, whereas fieldShows waits in real time for
// the probe. A test therefore inserts, waits for the field, then advances the schedule to reach
// the checks and the clipboard's return.
class TextInserterDesktopTest : public ::testing::Test {
protected:
    // Without a display the pointers stay null and s_started stays false; SetUp then skips each
    // test before it touches the probe.
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
        s_lock = new DesktopLock;
        s_probe = new ProbeWindow;
        // The && keeps the probe from starting when the desktop lock was not obtained.
        s_started = s_lock->isLocked() && s_probe->start(QStringLiteral("Insertion probe"));
    }
    // The probe goes before the lock, so the desktop is still held while its window closes.
    // Deleting the null pointers of a run without a display does nothing.
    static void TearDownTestSuite() {
        delete s_probe;
        s_probe = nullptr;
        delete s_lock;
        s_lock = nullptr;
    }

    // Declared before the inserter, whose initializer calls schedule.schedule(); members are built
    // in this order and destroyed in reverse.
    ManualSchedule schedule;
    TextInserter inserter{Clipboards::system(), SyntheticKeyboards::system(),
                          [] { return TextInserter::Target::application; }, schedule.schedule()};

    void SetUp() override {
        // This has to come before the s_started check, which would turn a missing display into a
        // failure instead of a skip.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display; run the tests through scripts/with-services";
        ASSERT_TRUE(s_started) << "the probe window did not start";
        ASSERT_TRUE(SyntheticKeyboards::system().isAvailable()) << "the display has no XTest";
        ASSERT_EQ(probe().send(QStringLiteral("focus field")), "ok");
        ASSERT_EQ(probe().send(QStringLiteral("text Note:")), "ok");
        // Position 5 is the end of "Note:", so an inserted " one" gives "Note: one".
        ASSERT_EQ(probe().send(QStringLiteral("caret 5")), "ok");
        ASSERT_TRUE(fieldShows(QStringLiteral("Note:"))) << "the probe's field never became the focused one";
    }

    static ProbeWindow& probe() { return *s_probe; }

    // Captures the field anew at each call. A test that compares before and after must call it
    // before inserting and keep the result.
    FocusContext field() {
        return FocusContext::capture(Accessibilities::system(), X11Workspace::shared().frontmostApplication(),
                                     true);
    }
    // Asked of the probe itself, while our event loop turns: over the accessibility bus the
    // question could wait for a probe that is waiting for our clipboard.
    bool fieldShows(const QString& text) {
        // Compares the whole value, not a part of it, so text pasted twice or left over from an
        // earlier test does not pass.
        return waitFor(
            [&] { return probe().send(QStringLiteral("value")) == QStringLiteral("value ") + text; });
    }

    // What the user had copied: text, an image and a format of some other application.
    static void setUserClipboard() {
        // The clipboard takes ownership in setMimeData, so this is not deleted here.
        auto* data = new QMimeData;
        data->setText(QStringLiteral("user's text"));
        data->setData(QStringLiteral("image/png"), pngBytes);
        // The length is given because the data begins with a zero byte; read as a C string it
        // would be empty.
        data->setData(QStringLiteral("application/x-talvoren-test"), QByteArray("\x00\x01raw", 5));
        QGuiApplication::clipboard()->setMimeData(data);
    }
    static QStringList clipboardFormats() {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data ? data->formats() : QStringList();
    }
    static void expectUserClipboard() {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->text(), QStringLiteral("user's text"));
        EXPECT_EQ(data->data(QStringLiteral("image/png")), pngBytes);
        EXPECT_EQ(data->data(QStringLiteral("application/x-talvoren-test")), QByteArray("\x00\x01raw", 5));
        // The hint marks the inserter's own text, so finding it here would mean the user's
        // contents came back with that mark.
        EXPECT_FALSE(data->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
    }

    static inline DesktopLock* s_lock = nullptr;
    static inline ProbeWindow* s_probe = nullptr;
    static inline bool s_started = false;
};

TEST_F(TextInserterDesktopTest, PastesMarkedTransientAndGivesTheClipboardBackWhole) {
    setUserClipboard();
    const FocusContext before = field();
    int failures = 0;
    ASSERT_TRUE(inserter.insert(
        QStringLiteral(" meet at noon"),
        [&] { return TakeProcessor::pasteShows(before, QStringLiteral(" meet at noon")); },
        [&](bool) { ++failures; }));
    // Checked before the schedule moves, while the inserted text still holds the clipboard.
    EXPECT_TRUE(clipboardFormats().contains(QStringLiteral("x-kde-passwordManagerHint")));
    ASSERT_TRUE(fieldShows(QStringLiteral("Note: meet at noon")));

    schedule.advance(TextInserter::verifyDelayMs);
    EXPECT_EQ(failures, 0);
    schedule.advance(TextInserter::restoreDelayMs);
    expectUserClipboard();
}

TEST_F(TextInserterDesktopTest, TwoQuickInsertionsGiveBackTheUsersContentsNotTheFirstText) {
    setUserClipboard();
    ASSERT_TRUE(inserter.insert(QStringLiteral(" one")));
    ASSERT_TRUE(fieldShows(QStringLiteral("Note: one")));
    schedule.advance(300);
    // Were the clipboard simply saved again here while it still held " one", that text would come
    // back at the end in place of the user's.
    ASSERT_TRUE(inserter.insert(QStringLiteral(" two")));
    ASSERT_TRUE(fieldShows(QStringLiteral("Note: one two")));
    schedule.advance(1000);
    expectUserClipboard();
}

// The refused text stays on the clipboard, as the user is told; a later insertion gives it
// back as the user's own contents.
TEST_F(TextInserterDesktopTest, ARefusedPasteLeavesItsTextOnTheClipboard) {
    setUserClipboard();
    int failures = 0;
    // The check always says no although the text does reach the field, so the refusal comes from
    // the check alone.
    ASSERT_TRUE(inserter.insert(
        QStringLiteral(" lost"), [] { return false; }, [&](bool) { ++failures; }));
    ASSERT_TRUE(fieldShows(QStringLiteral("Note: lost")));
    // One millisecond short of the last check, then one more, pins the moment of refusal to
    // exactly verifyLastMs.
    schedule.advance(TextInserter::verifyLastMs - 1);
    EXPECT_EQ(failures, 0) << "refused before the last check";
    schedule.advance(1);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(" lost"));
    ASSERT_TRUE(inserter.insert(QStringLiteral(" found")));
    ASSERT_TRUE(fieldShows(QStringLiteral("Note: lost found")));
    schedule.advance(1000);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(" lost"));
}

// A program busy when the paste keys come has not fetched the text by the deadline: the paste
// counts as refused and the text stays on the clipboard (our own reads of it fetch nothing), so
// that when the program gets to the keys it pastes the dictation, not the user's contents. Its
// fetch then is seen, the field shows the text, that is told once, and the user's contents come
// back whole.
TEST_F(TextInserterDesktopTest, APasteNeverFetchedKeepsTheTextForWhenTheProgramWakes) {
    setUserClipboard();
    const FocusContext before = field();
    ASSERT_EQ(probe().send(QStringLiteral("stall 3000")), "ok");
    // Starts empty so that the later comparison with false fails if the callback was never called.
    std::optional<bool> served;
    int late = 0;
    ASSERT_TRUE(inserter.insert(
        QStringLiteral(" late"), [&] { return TakeProcessor::pasteShows(before, QStringLiteral(" late")); },
        [&](bool fetched) { served = fetched; }, [&] { ++late; }));
    EXPECT_EQ(Clipboards::system().text(), QStringLiteral(" late"));
    EXPECT_FALSE(Clipboards::system().snapshot().isEmpty());
    // The schedule jumps while hardly any real time passes, so the deadline goes by with the probe
    // still stalled.
    schedule.advance(TextInserter::servedLastMs);
    EXPECT_EQ(served, false);
    schedule.advance(TextInserter::restoreDelayMs);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(" late"));
    EXPECT_EQ(late, 0) << "our own reads were taken for the program's";
    // Waits in real time for the probe to wake and take the text. The schedule stands still
    // meanwhile, so the late arrival is counted only after the next advance.
    EXPECT_TRUE(fieldShows(QStringLiteral("Note: late")));
    schedule.advance(TextInserter::verifyRetryMs);
    EXPECT_EQ(late, 1);
    schedule.advance(TextInserter::restoreDelayMs);
    expectUserClipboard();
    // Running on to the end of the late watch shows that the arrival is not told a second time.
    schedule.advance(TextInserter::lateLastMs);
    EXPECT_EQ(late, 1);
    expectUserClipboard();
}

TEST_F(TextInserterDesktopTest, ModifiersTheUserHoldsDoNotSpoilThePaste) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_R);
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, alt, True, CurrentTime);
    // Xlib buffers requests; the sync makes the server process the key presses before the paste
    // begins.
    XSync(display, False);

    ASSERT_TRUE(inserter.insert(QStringLiteral(" held")));
    // Kept and checked only after the keys are released, so a missing text does not leave Shift
    // and Alt down for later tests.
    const bool shown = fieldShows(QStringLiteral("Note: held"));
    XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XTestFakeKeyEvent(display, alt, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_TRUE(shown);
    schedule.advance(1000);
}

TEST_F(TextInserterDesktopTest, CopiesTheSelectionAndPutsTheClipboardBack) {
    setUserClipboard();
    ASSERT_EQ(probe().send(QStringLiteral("text Hello world")), "ok");
    // Start 6 and length 5 in "Hello world" select "world".
    ASSERT_EQ(probe().send(QStringLiteral("select 6 5")), "ok");
    // Runs on another thread so that this one can keep turning the event loop in waitFor, which
    // the clipboard needs to answer requests.
    QFuture<std::optional<QString>> copied = QtConcurrent::run([this] { return inserter.copySelection(); });
    ASSERT_TRUE(waitFor([&] { return copied.isFinished(); }));
    EXPECT_EQ(copied.result(), QStringLiteral("world"));
    // The schedule was not advanced, so the clipboard must already be restored when copySelection
    // finishes.
    expectUserClipboard();

    // Nothing selected: nothing comes back and the clipboard is left alone.
    ASSERT_EQ(probe().send(QStringLiteral("caret 3")), "ok");
    copied = QtConcurrent::run([this] { return inserter.copySelection(); });
    ASSERT_TRUE(waitFor([&] { return copied.isFinished(); }));
    EXPECT_EQ(copied.result(), std::nullopt);
    expectUserClipboard();
}

TEST_F(TextInserterDesktopTest, ScratchThatDeletesExactlyTheDictatedText) {
    // The emoji is one character but two UTF-16 units, making the text 15 characters and 16 units.
    // Where one deletion removes a whole character, a count of 16 would also take the colon of
    // "Note:".
    ASSERT_TRUE(inserter.insert(QStringLiteral(" café 👍 at noon")));
    ASSERT_TRUE(fieldShows(QStringLiteral("Note: café 👍 at noon")));
    schedule.advance(1000);
    // Built from the same field and the current time, so the record matches the place and moment
    // at which scratch is asked.
    std::optional<Insertion> last =
        Insertion{QStringLiteral(" café 👍 at noon"), field().bundleID, QDateTime::currentDateTimeUtc()};
    const auto notice =
        SpokenEdits::scratch(last, field(), QDateTime::currentDateTimeUtc(),
                             [this](qsizetype count) { return inserter.deleteBackward(int(count)); });
    EXPECT_EQ(notice.text, QStringLiteral("Scratched"));
    EXPECT_TRUE(fieldShows(QStringLiteral("Note:")));
    // The record is emptied once used, so the same insertion cannot be scratched twice.
    EXPECT_FALSE(last.has_value());
}

} // namespace
} // namespace talvoren

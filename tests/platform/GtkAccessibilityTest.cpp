// Fields of programs nobody here wrote, read over the real AT-SPI bus that scripts/with-services
// starts: GTK 3 answers over its own peer-to-peer socket, the way that once froze both sides.
// glib's headers use names that Qt's keywords would rewrite, so they come first.
#include <atspi/atspi.h>

#include "platform/linux/AccessibilityBus.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/AtspiThread.h"
#include "platform/linux/BusCalls.h"
#include "platform/linux/X11Workspace.h"
#include "settings/FocusContext.h"
#include "support/ProbeWindow.h"
#include "support/QtPrinters.h"
#include "support/Signals.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

using namespace talvoren;

namespace {

using talvoren::testing::DesktopLock;
using talvoren::testing::ProbeWindow;
using talvoren::testing::waitFor;

X11Workspace& workspace() {
    return X11Workspace::shared();
}
Accessibility& accessibility() {
    return Accessibilities::system();
}

FocusContext capture(bool readText = true) {
    return FocusContext::capture(accessibility(), workspace().frontmostApplication(), readText);
}

bool setDesktopSwitch(bool on) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
         << QVariant::fromValue(QDBusVariant(on));
    return BusCalls::call(QDBusConnection::sessionBus(), call, -1).type() == QDBusMessage::ReplyMessage;
}

// One zenity dialog, ended with the test.
class Zenity {
public:
    ~Zenity() {
        if (m_process.state() == QProcess::NotRunning) return;
        talvoren::testing::signalChild(m_process, SIGCONT);
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Starts it and waits until its window is the active one.
    bool start(const QStringList& arguments, const QStringList& environment = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& assignment : environment)
            env.insert(assignment.section(QLatin1Char('='), 0, 0), assignment.section(QLatin1Char('='), 1));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("zenity"), arguments);
        if (!m_process.waitForStarted(10000)) return false;
        return waitFor([this] {
            const auto app = workspace().frontmostApplication();
            return app && app->processIdentifier == pid();
        });
    }
    qint64 pid() const { return m_process.processId(); }
    bool signal(int signal) const { return talvoren::testing::signalChild(m_process, signal); }
    void stop() { signal(SIGSTOP); }
    void resume() { signal(SIGCONT); }

private:
    QProcess m_process;
};

class GtkAccessibilityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
        s_lock = new DesktopLock;
    }
    static void TearDownTestSuite() {
        delete s_lock;
        s_lock = nullptr;
    }

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display; run the tests through scripts/with-services";
        ASSERT_TRUE(s_lock->isLocked());
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("zenity")).isEmpty())
            << "zenity is missing: scripts/setup --tests installs it";
        ASSERT_TRUE(AccessibilityBus::answers());
    }

    // The focused element of the frontmost window once its role reads as `role`.
    static FocusContext focusedAs(const QString& role) {
        FocusContext context;
        waitFor([&] {
            context = capture();
            return context.role == role;
        });
        return context;
    }

    static inline DesktopLock* s_lock = nullptr;
};

} // namespace

// Reads of a GTK field go to their own thread: the main loop turns between and after them, the
// answers are the field's, and the application keeps answering.
TEST_F(GtkAccessibilityTest, ReadsAGtkEntryWhileTheMainLoopKeepsTurning) {
    Zenity zenity;
    ASSERT_TRUE(zenity.start({QStringLiteral("--entry"), QStringLiteral("--title=Entry probe"),
                              QStringLiteral("--text=Your name"),
                              QStringLiteral("--entry-text=Grüße \U0001F600 Ana")}));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);

    const FocusContext first = focusedAs(QStringLiteral("AXTextField"));
    ASSERT_EQ(first.role, "AXTextField");
    EXPECT_EQ(first.windowTitle, "Entry probe");
    EXPECT_FALSE(first.isSecureField);
    ASSERT_TRUE(first.element);

    // Characters beyond the basic plane: GTK counts them as one, this program as two units.
    const QString text = QStringLiteral("Grüße \U0001F600 Ana");
    struct Case {
        qint64 caret;
        QString before;
    };
    const Case cases[] = {{0, QString()},
                          {5, QStringLiteral("Grüße")},
                          {8, QStringLiteral("Grüße \U0001F600")},
                          {text.size(), text}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caret);
        ASSERT_TRUE(first.element->setSelectedTextRange({c.caret, 0}));
        const int before = ticks;
        const FocusContext context = capture();
        EXPECT_EQ(context.textBefore, c.before);
        EXPECT_EQ(context.selectedText, "");
        EXPECT_TRUE(context.caretRect);
        // The loop turns after every read: nothing was left waiting on it.
        EXPECT_TRUE(waitFor([&] { return ticks > before + 2; }, 5000)) << "the main loop stopped";
    }

    ASSERT_TRUE(first.element->setSelectedTextRange({6, 3}));
    const FocusContext selected = capture();
    EXPECT_EQ(selected.selectedText, QStringLiteral("\U0001F600 "));
    EXPECT_EQ(selected.textBefore, "Grüße ");

    // Still answering afterwards, from the main loop and over the bus.
    const int before = ticks;
    EXPECT_TRUE(waitFor([&] { return ticks > before + 20; }, 5000));
    EXPECT_EQ(capture().role, "AXTextField");
}

TEST_F(GtkAccessibilityTest, ReadsBeforeTheCaretOfAGtkTextView) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("First line of notes\nsecond line, see you");
    file.close();
    Zenity zenity;
    ASSERT_TRUE(zenity.start({QStringLiteral("--text-info"), QStringLiteral("--editable"),
                              QStringLiteral("--title=Text view probe"),
                              QStringLiteral("--filename=") + file.fileName()}));
    const FocusContext context = focusedAs(QStringLiteral("AXTextArea"));
    ASSERT_EQ(context.role, "AXTextArea");
    ASSERT_TRUE(context.element);
    ASSERT_TRUE(context.element->setSelectedTextRange({32, 0}));
    EXPECT_TRUE(waitFor([] { return capture().textBefore == "First line of notes\nsecond line,"; }, 5000))
        << capture().textBefore.value_or(QStringLiteral("(none)")).toStdString();
    EXPECT_TRUE(capture().selectBeforeCaret(5));
    EXPECT_EQ(capture().selectedText, "line,");
}

// An application that stops answering costs the read its context, within the read's deadline;
// once it answers again, so do the reads.
TEST_F(GtkAccessibilityTest, AnApplicationThatStopsAnsweringCostsOnlyTheContext) {
    Zenity zenity;
    ASSERT_TRUE(zenity.start({QStringLiteral("--entry"), QStringLiteral("--title=Stopped probe"),
                              QStringLiteral("--entry-text=still here")}));
    const FocusContext answering = focusedAs(QStringLiteral("AXTextField"));
    ASSERT_EQ(answering.role, "AXTextField");
    const auto app = workspace().frontmostApplication();
    ASSERT_TRUE(app);

    zenity.stop();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QElapsedTimer clock;
        clock.start();
        const FocusContext context = FocusContext::capture(accessibility(), app, true);
        const qint64 elapsed = clock.elapsed();
        // The bus's own time-out is 25 s; each read is bounded to a few quarter seconds.
        EXPECT_LT(elapsed, 2500);
        EXPECT_EQ(context.windowTitle, "Stopped probe") << "the window manager still knows the title";
        EXPECT_FALSE(context.textBefore);
        EXPECT_FALSE(context.isSecureField);
        // A field found before the application stopped answers no more either.
        clock.restart();
        EXPECT_FALSE(FocusContext::textBeforeCaret(*answering.element, 300));
        EXPECT_LT(clock.elapsed(), 2500);
    }
    zenity.resume();
    EXPECT_TRUE(waitFor([] { return capture().textBefore.has_value(); }, 10000))
        << "reads never came back after the application did";
}

// A Qt program started while the desktop's accessibility switch was off never joins the bus: its
// password field cannot be told apart, so nothing there is taken for a place to dictate into.
// Programs of other toolkits off the bus keep their names and are not refused.
// Bringing an application forward (the answer card's Insert) asks the window manager as a pager
// does; the window of an application behind another comes to the front, and a process without a
// window is refused.
TEST_F(GtkAccessibilityTest, AnApplicationBehindAnotherIsBroughtForward) {
    Zenity behind, front;
    ASSERT_TRUE(behind.start({QStringLiteral("--entry"), QStringLiteral("--title=Behind")}));
    ASSERT_TRUE(front.start({QStringLiteral("--entry"), QStringLiteral("--title=In front")}));
    ASSERT_TRUE(workspace().activate(behind.pid()));
    EXPECT_TRUE(waitFor([&] {
        const auto app = workspace().frontmostApplication();
        return app && app->processIdentifier == behind.pid();
    }));
    EXPECT_FALSE(workspace().activate(qint64(1) << 40)); // no such process
}

TEST_F(GtkAccessibilityTest, AQtProgramHiddenFromTheBusIsRefusedLikeAPasswordField) {
    ASSERT_TRUE(setDesktopSwitch(false));
    ProbeWindow probe;
    ASSERT_TRUE(probe.start(QStringLiteral("Hidden probe"), false));
    ASSERT_EQ(probe.send(QStringLiteral("focus password")), "ok");
    ASSERT_TRUE(waitFor([&] {
        const auto app = workspace().frontmostApplication();
        return app && app->processIdentifier == probe.pid();
    }));
    // Asking turns the switch on, as it would for the user; the probe still shows no field.
    for (int round = 0; round < 2; ++round) {
        const FocusContext context = capture();
        EXPECT_TRUE(context.isSecureField) << "round " << round;
        EXPECT_FALSE(context.textBefore || context.selectedText);
    }
    EXPECT_EQ(AccessibilityBus::isEnabled(), true);
    ASSERT_EQ(probe.send(QStringLiteral("focus field")), "ok");
    const FocusContext field = capture();
    EXPECT_TRUE(field.isSecureField) << "any field of a hidden Qt program is refused";
    EXPECT_TRUE(field.fieldsHidden) << "and the refusal says why";

    Zenity offTheBus;
    ASSERT_TRUE(offTheBus.start({QStringLiteral("--entry"), QStringLiteral("--title=No bridge")},
                                {QStringLiteral("NO_AT_BRIDGE=1"), QStringLiteral("GTK_A11Y=none")}));
    const FocusContext gtk = capture();
    EXPECT_FALSE(gtk.isSecureField);
    EXPECT_FALSE(gtk.fieldsHidden);
    EXPECT_EQ(gtk.windowTitle, "No bridge");
    EXPECT_FALSE(gtk.role);
}

namespace {

std::atomic<int> handledOnTheAtspiThread{0};
std::atomic<int> handledElsewhere{0};
std::atomic<bool> gone{false};

DBusHandlerResult noteTheThread(DBusConnection*, DBusMessage* message, void*) {
    ++(AtspiThread::isCurrent() ? handledOnTheAtspiThread : handledElsewhere);
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) gone = true;
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// Watches, on the AT-SPI thread, the connection libatspi opened straight to the program `pid`;
// false while it has none yet.
bool watchOwnConnection(qint64 pid) {
    return AtspiThread::shared()
        .call(1000,
              [pid] {
                  AtspiAccessible* desktop = atspi_get_desktop(0);
                  bool watched = false;
                  const int count = atspi_accessible_get_child_count(desktop, nullptr);
                  for (int i = 0; i < count && !watched; ++i) {
                      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
                      if (!app) continue;
                      const auto* object = reinterpret_cast<const AtspiObject*>(app);
                      if (qint64(atspi_accessible_get_process_id(app, nullptr)) == pid && object->app &&
                          object->app->bus && object->app->bus != atspi_get_a11y_bus()) {
                          dbus_connection_add_filter(object->app->bus, noteTheThread, nullptr, nullptr);
                          watched = true;
                      }
                      g_object_unref(app);
                  }
                  g_object_unref(desktop);
                  return watched;
              })
        .value_or(false);
}

} // namespace

// libatspi opens a connection of its own to a GTK program. Its messages, down to the one that says
// the program has gone, are handled on the AT-SPI thread only, never by Qt's main loop, which
// turns all along here as it does in the app and would otherwise work on libatspi's objects
// beside that thread.
TEST_F(GtkAccessibilityTest, AProgramsOwnConnectionIsHandledOnTheAtspiThreadOnly) {
    Zenity zenity;
    ASSERT_TRUE(zenity.start({QStringLiteral("--entry"), QStringLiteral("--title=Closing probe")}));
    ASSERT_EQ(focusedAs(QStringLiteral("AXTextField")).role, "AXTextField");
    ASSERT_TRUE(waitFor([&] { return watchOwnConnection(zenity.pid()); }, 10000))
        << "libatspi opened no connection of its own to the program";
    for (int read = 0; read < 3; ++read)
        EXPECT_EQ(capture().role, "AXTextField");

    zenity.signal(SIGTERM);
    EXPECT_TRUE(waitFor([] { return gone.load(); }, 10000))
        << "the connection never said the program had gone; messages handled on the AT-SPI thread: "
        << handledOnTheAtspiThread << ", elsewhere: " << handledElsewhere;
    EXPECT_EQ(handledElsewhere, 0) << handledOnTheAtspiThread << " handled on the AT-SPI thread";
}

/*
 * Runs the built program's indicator demo as a separate process and judges it from outside: by its
 * standard output, exit status, settings file and, on an X display, its real window. The fixture
 * gives each test a home directory of its own; preferences go into its settings file before
 * start() and results are read back from the same file. Two tests run the demo offscreen at four
 * times the pace and wait for its exit. The last one runs it at normal pace and uses Desktop to
 * find the panel, send keys and clicks, and check which window is active.
 */
#include "support/PrivateHome.h"
#include "support/ProbeWindow.h"
#include "support/WaitFor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

// The real executable's indicator demo: the scripted take on the real panel, under the private
// X display when there is one.
namespace talvoren {
namespace {

using testing::DesktopLock;
using testing::ProbeWindow;
using testing::waitFor;

class IndicatorEndToEnd : public ::testing::Test {
protected:
    QTemporaryDir home;
    QProcess demo;
    QString output;

    QString configFile() const { return home.filePath(QStringLiteral(".config/Talvoren/Talvoren.conf")); }
    void setPreference(const QString& key, const QString& value) {
        // The temporary QSettings writes the value out as it is destroyed at the end of the
        // statement, so a demo started next finds it in the file.
        QSettings(configFile(), QSettings::IniFormat).setValue(key, value);
    }

    void start(const QStringList& args, const QString& platform, double speed) {
        const QString root = home.path();
        QProcessEnvironment env = talvoren::testing::environmentInHome(root);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        env.insert(QStringLiteral("TALVOREN_DEMO_SPEED"), QString::number(speed));
        demo.setProcessEnvironment(env);
        demo.setWorkingDirectory(root);
        // Standard error stays out of the collected output, which lets a test compare the whole
        // text with the lines it expects.
        demo.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&demo, &QProcess::readyReadStandardOutput,
                         [this] { output += QString::fromUtf8(demo.readAllStandardOutput()); });
        demo.start(QStringLiteral(TALVOREN_BINARY_PATH), args);
        ASSERT_TRUE(demo.waitForStarted(talvoren::testing::scaled(10000)));
    }

    void TearDown() override {
        // Runs after a failed assertion too. The focus test can end while the demo is still
        // playing, so the process is stopped here before its output is searched.
        if (demo.state() != QProcess::NotRunning) {
            demo.kill();
            demo.waitForFinished(talvoren::testing::scaled(5000));
        }
        // The chip check's screenshot is the user's to keep; a test cleans up after itself.
        const QRegularExpressionMatch shot =
            QRegularExpression(QStringLiteral("screenshot: (/[^\\n]+\\.png)")).match(output);
        if (shot.hasMatch()) QFile::remove(shot.captured(1));
    }
};

TEST_F(IndicatorEndToEnd, DemoPlaysTheTakeAndExitsByItself) {
    // Four times the pace: 13.5 scripted seconds in about 3.4.
    QElapsedTimer elapsed;
    elapsed.start();
    start({QStringLiteral("--demo-pill")}, QStringLiteral("offscreen"), 4);
    ASSERT_TRUE(demo.waitForFinished(testing::scaled(20000)));
    output += QString::fromUtf8(demo.readAllStandardOutput());
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(demo.exitCode(), 0);
    EXPECT_EQ(output, QStringLiteral("demo done\n")) << "nothing but the closing line without the chip check";
    // 13500 / 4 = 3375, less 200 ms of slack: the take must last at least 3175 ms, so a demo that
    // quits early fails. The timer runs from before the launch, so start-up time can only add to
    // it.
    EXPECT_GE(elapsed.elapsed(), 13500 / 4 - 200);
}

TEST_F(IndicatorEndToEnd, ChipCheckReportsTheChipAndAPrivateScreenshot) {
    setPreference(QStringLiteral("spokenLanguages"), QStringLiteral("[\"en\",\"es\"]"));
    start({QStringLiteral("--demo-pill"), QStringLiteral("--chip-check")}, QStringLiteral("offscreen"), 4);
    ASSERT_TRUE(demo.waitForFinished(testing::scaled(20000)));
    output += QString::fromUtf8(demo.readAllStandardOutput());
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7) << output.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("chip label: As spoken · frame in bar ")));
    EXPECT_EQ(lines[1], QStringLiteral("a click there reaches: WriteInChip"));
    // Two spoken languages make a cycle of three, As spoken, English and Spanish, so the third
    // click ends where the first began.
    EXPECT_EQ(lines[2], QStringLiteral("after a click: → English"));
    EXPECT_EQ(lines[3], QStringLiteral("after a click: → Spanish"));
    EXPECT_EQ(lines[4], QStringLiteral("after a click: As spoken"));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("screenshot: ")));
    EXPECT_FALSE(lines[5].contains(QStringLiteral("/tmp/talvoren-chip.png")));
    EXPECT_EQ(lines[6], QStringLiteral("demo done"));
    EXPECT_EQ(
        QSettings(configFile(), QSettings::IniFormat).value(QStringLiteral("outputLanguage")).toString(),
        QString())
        << "the check puts the output language back";
}

// Xlib helpers for the private display: find the panel, read the active window, press keys and
// click where a user would.
class Desktop {
public:
    // Windows of other programs come and go while the tree is walked: a window gone meanwhile
    // is no failure, where Xlib's default handler would end the test.
    Desktop() : m_display(XOpenDisplay(nullptr)), m_previous(XSetErrorHandler(ignoreErrors)) {}
    // Closing the display can still deliver errors from earlier requests, so the handler is put
    // back only afterwards. Xlib keeps one handler for the whole process, not one per display,
    // hence the restore.
    ~Desktop() {
        if (m_display) XCloseDisplay(m_display);
        XSetErrorHandler(m_previous);
    }
    bool isOpen() const { return m_display != nullptr; }

    // Searches from the root window down and gives the screen rectangle of the first viewable
    // match, or nothing. The window argument is written on a match only. Needs an open display.
    std::optional<QRect> windowNamed(const QString& name, Window* window = nullptr) {
        return find(DefaultRootWindow(m_display), name.toUtf8(), window);
    }

    // Whether the window named `name` takes a click at `at` on the screen: a window that lets
    // clicks through has an empty input shape.
    bool takesClicksAt(const QString& name, QPoint at) {
        Window window = 0;
        const std::optional<QRect> frame = windowNamed(name, &window);
        if (!frame) return false;
        int count = 0, ordering = 0;
        XRectangle* rectangles = XShapeGetRectangles(m_display, window, ShapeInput, &count, &ordering);
        // The shape's rectangles count from the window's own corner: with the panel at (580, 700),
        // a click at (600, 750) is tested as (20, 50). With no rectangles the loop never runs and
        // the answer is false.
        bool inside = false;
        for (int i = 0; i < count; ++i)
            inside =
                inside || QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height)
                              .contains(at - frame->topLeft());
        if (rectangles) XFree(rectangles);
        return inside;
    }

    Window activeWindow() {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window active = 0;
        // The window manager keeps this property on the root window. Xlib hands 32-bit items back
        // as longs, the size of a Window, so the first item can be read as one. Without a usable
        // answer the result stays 0.
        if (XGetWindowProperty(m_display, DefaultRootWindow(m_display),
                               XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW,
                               &type, &format, &count, &after, &data) == Success &&
            data && count == 1)
            active = *reinterpret_cast<Window*>(data);
        if (data) XFree(data);
        return active;
    }

    QString nameOf(Window window) {
        char* name = nullptr;
        QString text;
        if (XFetchName(m_display, window, &name) && name) text = QString::fromUtf8(name);
        if (name) XFree(name);
        return text;
    }

    void type(const char* text) {
        for (const char* c = text; *c; ++c) {
            // Letters and digits are their own keysym names, so one character is enough here;
            // others differ, such as the blank, which is named space. Shift is not pressed, so
            // keep to small letters.
            const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(std::string(1, *c).c_str()));
            XTestFakeKeyEvent(m_display, code, True, CurrentTime);
            XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        }
        XFlush(m_display);
    }

    void click(QPoint at) {
        // The button events carry no position and land where the pointer is, so the move comes
        // first. The requests may wait in Xlib's buffer until the flush.
        XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
    }

    void movePointer(QPoint to) {
        XTestFakeMotionEvent(m_display, -1, to.x(), to.y(), CurrentTime);
        XFlush(m_display);
    }

private:
    std::optional<QRect> find(Window window, const QByteArray& name, Window* found) {
        char* title = nullptr;
        if (XFetchName(m_display, window, &title) && title) {
            const bool match = name == title;
            XFree(title);
            XWindowAttributes attributes;
            if (match && XGetWindowAttributes(m_display, window, &attributes) &&
                attributes.map_state == IsViewable) {
                int x = 0, y = 0;
                Window child;
                // A window manager may put the window inside a frame of its own, and the position
                // in the attributes counts from that parent. Translating (0, 0) to the root gives
                // the place on the screen.
                XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
                if (found) *found = window;
                return QRect(x, y, attributes.width, attributes.height);
            }
        }
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        std::optional<QRect> frame;
        // A match that is not viewable does not end the search, which goes on among its children.
        // For a window that has vanished the query fails and the result stays empty. The first
        // frame found stops the loop.
        if (XQueryTree(m_display, window, &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !frame; ++i)
                frame = find(children[i], name, found);
            if (children) XFree(children);
        }
        return frame;
    }

    static int ignoreErrors(Display*, XErrorEvent*) { return 0; }

    Display* m_display;
    XErrorHandler m_previous;
};

TEST_F(IndicatorEndToEnd, PanelNeverTakesFocusAndLetsClicksThrough) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the private X display";
    DesktopLock lock;
    ASSERT_TRUE(lock.isLocked());
    Desktop desktop;
    ASSERT_TRUE(desktop.isOpen());
    ProbeWindow probe;
    ASSERT_TRUE(probe.start(QStringLiteral("Indicator probe")));
    // Under the panel, which the demo centres just above the screen's bottom edge.
    EXPECT_EQ(probe.send(QStringLiteral("move 300 560")), QStringLiteral("ok"));
    EXPECT_EQ(probe.send(QStringLiteral("focus field")), QStringLiteral("ok"));
    EXPECT_EQ(probe.send(QStringLiteral("text ")), QStringLiteral("ok"));
    // The window manager makes it the active window as it gets to it.
    Window probeWindow = 0;
    ASSERT_TRUE(waitFor([&] {
        probeWindow = desktop.activeWindow();
        return desktop.nameOf(probeWindow) == QStringLiteral("Indicator probe");
    })) << "the probe never became the active window";

    setPreference(QStringLiteral("spokenLanguages"), QStringLiteral("[\"en\",\"es\"]"));
    // Normal pace, because the demo exits by itself at the end and the steps below need its panel
    // on the screen.
    start({QStringLiteral("--demo-pill"), QStringLiteral("--chip-check")}, QStringLiteral("xcb"), 1);
    std::optional<QRect> panel;
    ASSERT_TRUE(waitFor(
        [&] { return (panel = desktop.windowNamed(QStringLiteral("Talvoren indicator"))).has_value(); },
        10000))
        << "the panel never showed";
    EXPECT_EQ(panel->size(), QSize(760, 330));

    // The app being dictated into keeps the keyboard.
    EXPECT_EQ(desktop.activeWindow(), probeWindow);
    desktop.type("abc");
    EXPECT_TRUE(waitFor(
        [&] { return probe.send(QStringLiteral("state")).startsWith(QStringLiteral("state 3 ")); }, 5000))
        << probe.send(QStringLiteral("state")).toStdString();

    // A click on the panel away from the chip reaches the window below.
    const QPoint throughPanel = panel->topLeft() + QPoint(120, 60);
    const QString before = probe.send(QStringLiteral("clicks"));
    desktop.click(throughPanel);
    const std::optional<QRect> probeFrame = desktop.windowNamed(QStringLiteral("Indicator probe"));
    ASSERT_TRUE(probeFrame);
    // If the probe did not lie under this point, a missing click would say nothing about the
    // panel.
    ASSERT_TRUE(probeFrame->contains(throughPanel))
        << "probe at " << probeFrame->x() << "," << probeFrame->y() << " " << probeFrame->width() << "x"
        << probeFrame->height() << ", panel at " << panel->x() << "," << panel->y();
    EXPECT_TRUE(waitFor([&] { return probe.send(QStringLiteral("clicks")) != before; }, 5000))
        << before.toStdString();
    EXPECT_EQ(desktop.activeWindow(), probeWindow);

    // Over the chip the panel takes the click: the chip cycles the output language.
    const QRegularExpression centre(QStringLiteral("on screen \\(([-\\d.]+), ([-\\d.]+)\\)"));
    QRegularExpressionMatch match;
    ASSERT_TRUE(waitFor([&] { return (match = centre.match(output)).hasMatch(); }, 10000))
        << output.toStdString();
    // The chip check clicks through the languages itself before it reports the screenshot, as the
    // order of its output shows. Waiting for that line keeps its clicks apart from the one below,
    // which must lead from As spoken to English.
    ASSERT_TRUE(waitFor([&] { return output.contains(QStringLiteral("screenshot: ")); }, 5000));
    const QPoint chip(qRound(match.captured(1).toDouble()), qRound(match.captured(2).toDouble()));
    // The pointer has to rest on the chip first: until the panel's input shape covers that point,
    // a click would pass to the window below.
    desktop.movePointer(chip);
    // The panel checks where the pointer is every few frames and takes clicks over the chip only.
    ASSERT_TRUE(
        waitFor([&] { return desktop.takesClicksAt(QStringLiteral("Talvoren indicator"), chip); }, 10000))
        << "the panel never took clicks over the chip";
    desktop.click(chip);
    EXPECT_TRUE(waitFor(
        [&] {
            return QSettings(configFile(), QSettings::IniFormat)
                       .value(QStringLiteral("outputLanguage"))
                       .toString() == QStringLiteral("English");
        },
        5000));
    // Taking a click must not make the panel the active window either.
    EXPECT_EQ(desktop.activeWindow(), probeWindow);
}

} // namespace
} // namespace talvoren

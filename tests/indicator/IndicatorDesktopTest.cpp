#include "IndicatorFakes.h"
#include "indicator/FrameClock.h"
#include "indicator/PillPanel.h"
#include "indicator/PillView.h"
#include "platform/FloatingWindow.h"
#include "support/PaintRecorder.h"
#include "support/ProbeWindow.h"
#include "support/WaitFor.h"
#include "support/WindowPixels.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

// The indicator on the private X display: the frames put straight into its window must show what
// the widgets draw for the same moment, for every style. TALVOREN_RENDER_DIR keeps what the X
// server showed as PNGs for a look.
namespace talvoren {
namespace {

const QDateTime firstMoment = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(778);
// Far enough on that every style's drawing differs (the orb's sheen has turned, the bars moved).
const QDateTime secondMoment = firstMoment.addMSecs(1357);

// What the widgets draw in the panel, over what the window shows beneath them.
QImage widgetPixels(PillPanel& panel, QImage::Format format) {
    QImage image(panel.size(), format);
    image.fill(panel.isClear() ? Qt::transparent : Qt::black);
    if (!panel.isClear() && !panel.underneath().isNull()) {
        QPainter ground(&image);
        ground.drawImage(QRect(QPoint(0, 0), panel.size()), panel.underneath());
    }
    panel.view().render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

struct Case {
    IndicatorStyle style;
    bool captions;
};

// A real indicator and its controller with settings in memory.
struct PillRig {
    // The style is set before the controller is made, as the app's settings are.
    PillRig(IndicatorStyle style, bool captions)
        : styled((settings.setIndicatorStyle(style), settings.setShowCaptions(captions), true)) {}
    testing::MemoryPreferences standard;
    testing::MemoryPreferences scratch;
    testing::MemorySecretStore secrets;
    AppSettings settings{standard, scratch, secrets,
                         LocaleInfo{QStringLiteral("US"), {QStringLiteral("en-US")}}};
    bool styled;
    testing::RecordingScreenReader reader;
    testing::FixedMotion motion;
    QtPillTimers timers;
    PillController controller{PillController::Services{&settings, &reader, &motion, &timers, {}, {}}};
};

class IndicatorDesktop : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the private X display";
        // The panel's pixels are read back from the screen: no other test's window may cover it.
        m_lock = std::make_unique<testing::DesktopLock>();
        ASSERT_TRUE(m_lock->isLocked());
    }

    std::unique_ptr<testing::DesktopLock> m_lock;
};

TEST_P(IndicatorDesktop, FramesPutIntoTheWindowShowWhatTheWidgetsDraw) {
    PillRig rig(GetParam().style, GetParam().captions);
    PillController& controller = rig.controller;
    controller.model().analyse = testing::englishInsight;
    PillPanel& panel = controller.panel();
    FrameClock& clock = panel.view().frameClock();
    clock.setFixed(firstMoment);
    controller.showRecording(DictationMode::dictation, false, std::nullopt);
    controller.model().setLiveText(QStringLiteral("so I was thinking we could meet on Wednesday"));
    controller.model().push(0.6f);

    // Shown, faded in, and a few frames on, so the toolkit's own painting of the first moment is done.
    ASSERT_TRUE(testing::waitFor(
        [&] { return panel.windowHandle() && panel.windowHandle()->isExposed() && panel.alpha() >= 1; }));
    quint64 put = panel.framesPut();
    ASSERT_TRUE(testing::waitFor([&] { return panel.framesPut() >= put + 5; }))
        << "no frame went straight to the window";

    const QImage::Format format =
        panel.isClear() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const QImage before = widgetPixels(panel, format);
    // From here on only the frames draw the second moment: what the toolkit holds shows the first.
    clock.setFixed(secondMoment);
    put = panel.framesPut();
    ASSERT_TRUE(testing::waitFor([&] { return panel.framesPut() >= put + 3; }));
    const QImage expected = widgetPixels(panel, format);
    const QImage shown = testing::windowPixels(*panel.windowHandle(), format);
    ASSERT_FALSE(shown.isNull());
    if (const QString folder = qEnvironmentVariable("TALVOREN_RENDER_DIR"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        shown.save(
            QDir(folder).filePath(QStringLiteral("x-window-%1%2.png")
                                      .arg(toRaw(GetParam().style),
                                           GetParam().captions ? QStringLiteral("-captions") : QString())));
    }

    // Outside its shape a window's pixels are undefined.
    const QRegion drawn = panel.mask().isEmpty() ? panel.view().drawnRegion() : panel.mask();
    ASSERT_FALSE(drawn.isEmpty());
    ASSERT_GT(testing::worstDifference(before, expected, drawn), 40) << "the two moments look alike";
    EXPECT_LE(testing::worstDifference(shown, expected, drawn), 2);
    controller.hide();
}

// Without a compositor the soft edges of the orb and the line are drawn over what the desktop
// showed beneath the panel, not over black: no dark disc, no black capsule.
TEST(IndicatorDesktopGround, WithoutACompositorTheDesktopShowsAroundTheShapes) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the private X display";
    QWidget desk(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
    QPalette green = desk.palette();
    green.setColor(QPalette::Window, QColor(0, 200, 0));
    desk.setPalette(green);
    desk.setAutoFillBackground(true);
    desk.setGeometry(QGuiApplication::primaryScreen()->geometry());
    desk.show();
    ASSERT_TRUE(testing::waitFor([&] { return desk.windowHandle() && desk.windowHandle()->isExposed(); }));
    // Drawn by the X server, not only queued.
    QElapsedTimer settle;
    settle.start();
    ASSERT_TRUE(testing::waitFor([&] {
        const QImage shown = testing::windowPixels(*desk.windowHandle());
        return !shown.isNull() && shown.pixelColor(10, 10).green() > 150 && settle.elapsed() > 200;
    }));

    for (const IndicatorStyle style : {IndicatorStyle::orb, IndicatorStyle::line}) {
        SCOPED_TRACE(toRaw(style).toStdString());
        PillRig rig(style, false);
        PillController& controller = rig.controller;
        PillPanel& panel = controller.panel();
        panel.view().frameClock().setFixed(firstMoment);
        controller.showRecording(DictationMode::dictation, false, std::nullopt);
        ASSERT_TRUE(testing::waitFor(
            [&] { return panel.windowHandle() && panel.windowHandle()->isExposed() && panel.alpha() >= 1; }));
        if (panel.isClear()) GTEST_SKIP() << "a compositor blends the panel";
        const quint64 put = panel.framesPut();
        ASSERT_TRUE(testing::waitFor([&] { return panel.framesPut() >= put + 3; }));
        const QImage shown = testing::windowPixels(*panel.windowHandle());
        ASSERT_FALSE(shown.isNull());
        // The corners of the drawn shape lie beyond the orb's body and the line's stroke.
        const QRect drawn = panel.view().drawnRegion().boundingRect();
        const QColor corner = shown.pixelColor(drawn.left() + 3, drawn.top() + drawn.height() / 2);
        EXPECT_GT(corner.green(), 120) << corner.name().toStdString();
        controller.hide();
    }
}

// A hidden panel lets go of its copy of the screen at once, and of its native window (with the
// window's images in shared memory) once it stays hidden; shown again, its frames reach the new window.
TEST(IndicatorDesktopRelease, AHiddenPanelGivesBackItsWindowAndDrawsIntoANewOne) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the private X display";
    testing::DesktopLock lock;
    ASSERT_TRUE(lock.isLocked());
    PillRig rig(IndicatorStyle::orb, false);
    PillController& controller = rig.controller;
    PillPanel& panel = controller.panel();
    panel.setKeepWindowFor(std::chrono::milliseconds(0));
    FrameClock& clock = panel.view().frameClock();
    const auto showWithFrames = [&] {
        clock.setFixed(firstMoment);
        controller.showRecording(DictationMode::dictation, false, std::nullopt);
        if (!testing::waitFor([&] {
                return panel.windowHandle() && panel.windowHandle()->isExposed() && panel.alpha() >= 1;
            }))
            return false;
        const quint64 put = panel.framesPut();
        return testing::waitFor([&] { return panel.framesPut() >= put + 3; });
    };

    ASSERT_TRUE(showWithFrames());
    controller.hide();
    ASSERT_TRUE(testing::waitFor([&] { return !panel.isVisible(); }));
    EXPECT_TRUE(panel.underneath().isNull());
    ASSERT_TRUE(testing::waitFor([&] { return panel.internalWinId() == 0; }))
        << "the hidden panel kept its window";

    ASSERT_TRUE(showWithFrames());
    // Only the frames draw the second moment: the toolkit's own painting of the new window shows the first.
    clock.setFixed(secondMoment);
    const quint64 put = panel.framesPut();
    ASSERT_TRUE(testing::waitFor([&] { return panel.framesPut() >= put + 3; }));
    const QImage::Format format =
        panel.isClear() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const QImage expected = widgetPixels(panel, format);
    const QImage shown = testing::windowPixels(*panel.windowHandle(), format);
    ASSERT_FALSE(shown.isNull());
    const QRegion drawn = panel.mask().isEmpty() ? panel.view().drawnRegion() : panel.mask();
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_LE(testing::worstDifference(shown, expected, drawn), 2);
    controller.hide();
}

// A frameless card with round corners in a clear window, as the palette and the floating cards are.
// Out of the window manager's hands, so the X server maps it when the app asks: a managed window
// is mapped by the window manager a moment later, which may or may not come after a late cut.
class RoundCard : public QWidget {
public:
    RoundCard() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        resize(320, 200);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 24, 24);
    }
};

// Without a compositor a floating window is cut to its drawing before the X server first maps it:
// the indicator for a take and for a message, and a card cut by the shared floating shape. Mapped
// whole first, its clear parts would stand over the user's window as black until the cut came (the
// indicator's 760 by 330 points). A second connection to the X server watches each window from its
// creation, and sees in what order the window was shaped and mapped.
TEST(IndicatorDesktopShape, FloatingWindowsAreCutBeforeTheyAreMapped) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the private X display";
    testing::DesktopLock lock;
    ASSERT_TRUE(lock.isLocked());
    if (FloatingWindow::compositing()) GTEST_SKIP() << "a compositor blends floating windows";
    Display* watcher = XOpenDisplay(nullptr);
    ASSERT_TRUE(watcher);
    int shapeEvent = 0, shapeError = 0;
    ASSERT_TRUE(XShapeQueryExtension(watcher, &shapeEvent, &shapeError));

    // Each native window made from here on is watched before the toolkit sends it anything.
    struct Watch final : QObject {
        Display* display;
        explicit Watch(Display* d) : display(d) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window && event->type() == QEvent::PlatformSurface &&
                static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                    QPlatformSurfaceEvent::SurfaceCreated) {
                const auto id = static_cast<Window>(window->winId());
                XSelectInput(display, id, StructureNotifyMask);
                XShapeSelectInput(display, id, ShapeNotifyMask);
                XSync(display, False);
            }
            return false;
        }
    } watch(watcher);
    qApp->installEventFilter(&watch);

    // In the order the X server did them: the window's first map, and whether a cut came first;
    // then the cut as it stands.
    const auto cutAtFirstMap = [&](QWidget& window) -> std::optional<QRegion> {
        const bool exposed =
            testing::waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
        EXPECT_TRUE(exposed) << "never shown";
        if (!exposed) return std::nullopt;
        const auto id = static_cast<Window>(window.winId());
        bool cutBeforeMap = false, mapped = false;
        EXPECT_TRUE(testing::waitFor([&] {
            while (!mapped && XPending(watcher)) {
                XEvent event;
                XNextEvent(watcher, &event);
                const auto& shaped = reinterpret_cast<XShapeEvent&>(event);
                if (event.type == shapeEvent && shaped.window == id && shaped.kind == ShapeBounding)
                    cutBeforeMap = true;
                if (event.type == MapNotify && event.xmap.window == id) mapped = true;
            }
            return mapped;
        })) << "the window was never mapped";
        EXPECT_TRUE(cutBeforeMap) << "mapped whole, cut afterwards";
        int rects = 0, ordering = 0;
        XRectangle* shape = XShapeGetRectangles(watcher, id, ShapeBounding, &rects, &ordering);
        QRegion cut;
        for (int i = 0; i < rects; ++i)
            cut += QRect(shape[i].x, shape[i].y, shape[i].width, shape[i].height);
        if (shape) XFree(shape);
        return cut;
    };

    const QList<std::pair<const char*, std::function<void(PillController&)>>> shows{
        {"a take", [](PillController& c) { c.showRecording(DictationMode::dictation, false, std::nullopt); }},
        {"a message",
         [](PillController& c) {
             c.model().setPhase(PillModel::Phase::message(
                 QStringLiteral("Couldn't save your settings: the disk is full"), true));
             c.present();
         }},
    };
    for (const auto& [name, show] : shows) {
        SCOPED_TRACE(name);
        PillRig rig(IndicatorStyle::orb, false);
        PillController& controller = rig.controller;
        PillPanel& panel = controller.panel();
        show(controller);
        // Cut to the drawing, not to a single point.
        EXPECT_EQ(cutAtFirstMap(panel), std::optional<QRegion>(panel.view().drawnRegion()));
        controller.hide();
        ASSERT_TRUE(testing::waitFor([&] { return !panel.isVisible(); }));
    }
    {
        SCOPED_TRACE("a card");
        RoundCard card;
        FloatingWindow::cutToDrawing(&card);
        card.show();
        const std::optional<QRegion> cut = cutAtFirstMap(card);
        ASSERT_TRUE(cut);
        // The middle kept, the round corners cut off.
        EXPECT_TRUE(cut->contains(QPoint(160, 100)));
        EXPECT_FALSE(cut->contains(QPoint(1, 1)));
    }
    qApp->removeEventFilter(&watch);
    XCloseDisplay(watcher);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStyle, IndicatorDesktop,
    ::testing::Values(Case{IndicatorStyle::halo, false}, Case{IndicatorStyle::orb, false},
                      Case{IndicatorStyle::island, false}, Case{IndicatorStyle::bars, false},
                      Case{IndicatorStyle::line, false}, Case{IndicatorStyle::minimal, false},
                      Case{IndicatorStyle::halo, true}),
    [](const ::testing::TestParamInfo<Case>& param) {
        return toRaw(param.param.style).toStdString() + (param.param.captions ? "WithCaptions" : "");
    });

} // namespace
} // namespace talvoren

#include "indicator/PillPanel.h"

#include "indicator/IndicatorPaint.h"
#include "indicator/PillView.h"
#include "platform/FloatingWindow.h"
#include "platform/WindowFrames.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace talvoren {

PillPanel::PillPanel(PillModel& model, MotionSettings& motion)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint |
                           Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint) {
    // Out of the window manager's hands: a managed window gets a frame that takes the clicks
    // the panel lets through, and a click on it may move the focus.
    setClear(true);
    // What a clear window shows where no compositor blends it: its colours over black.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Talvoren indicator"));
    setFixedSize(760, 330);
    m_view = new PillView(model, motion, this);
    m_view->setGeometry(rect());
    connect(m_view, &PillView::laidOut, this, &PillPanel::updateShape);
    m_view->setPresenter([this](const QRegion& dirty) { present(dirty); });
    m_release.setSingleShot(true);
    m_release.setInterval(keepWindowFor);
    connect(&m_release, &QTimer::timeout, this, &PillPanel::releaseWindow);
}

// Without a compositor the clear parts of the panel would cover the desktop in black: the
// window is then cut to what is drawn, its soft edges given up.
void PillPanel::updateShape() {
    if (!isVisible() || m_composited) return;
    QRegion drawn = m_view->drawnRegion();
    if (drawn.isEmpty()) drawn = QRegion(0, 0, 1, 1);
    // Laid out every frame while something moves: the window is reshaped only when its outline
    // changed, each reshape being a round of work for the X server.
    if (mask() != drawn) setMask(drawn);
}

PillPanel::~PillPanel() = default;

// Without a compositor the X server shows a clear window's pixels as if drawn over black, after
// converting every frame from the window's alpha visual: an opaque window painted over black shows
// the same at less cost. The visual is chosen when the native window is made.
void PillPanel::setClear(bool clear) {
    if (testAttribute(Qt::WA_WState_Created) && testAttribute(Qt::WA_TranslucentBackground) != clear) {
        m_frames.reset();
        destroy();
    }
    setAttribute(Qt::WA_TranslucentBackground, clear);
    setAttribute(Qt::WA_NoSystemBackground, clear);
}

void PillPanel::orderFront() {
    m_release.stop();
    if (!isVisible()) {
        m_composited = FloatingWindow::compositing();
        setClear(m_composited);
        captureUnderneath();
        winId(); // the native window must exist before it joins every workspace
        FloatingWindow::prepare(windowHandle());
        if (!m_frames || m_framesWindow != winId()) {
            m_frames = WindowFrames::create(windowHandle());
            m_framesWindow = winId();
            windowHandle()->installEventFilter(this);
        }
        if (m_composited) clearMask();
        show();
        applyInputFlag();
        updateShape();
    }
    raise();
}

// Without a compositor nothing blends the panel's soft parts (an orb's glow, a line's shadow)
// with the desktop: they are drawn over a copy of what the screen showed there, taken before the
// panel covers it, instead of over black. The panel is up for seconds; what changes beneath it
// meanwhile shows only inside its drawn shape.
void PillPanel::captureUnderneath() {
    m_under = QImage();
    QPalette ground = palette();
    ground.setBrush(QPalette::Window, Qt::black);
    if (!m_composited) {
        if (QScreen* s = screen()) m_under = s->grabWindow(0, x(), y(), width(), height()).toImage();
        if (!m_under.isNull()) {
            m_under.setDevicePixelRatio(devicePixelRatioF());
            ground.setBrush(QPalette::Window, QBrush(m_under));
        }
    }
    setPalette(ground);
}

void PillPanel::orderOut() {
    hide();
    IndicatorPaint::dropCachedPixmaps();
    // The copy of the screen is taken afresh by the next take.
    m_under = QImage();
    QPalette ground = palette();
    ground.setBrush(QPalette::Window, Qt::black);
    setPalette(ground);
    m_release.start();
}

void PillPanel::releaseWindow() {
    if (isVisible() || !testAttribute(Qt::WA_WState_Created)) return;
    m_frames.reset();
    m_framesWindow = 0;
    destroy();
}

void PillPanel::setIgnoresMouse(bool ignore) {
    if (m_ignoresMouse == ignore) return;
    m_ignoresMouse = ignore;
    applyInputFlag();
}

// Changed on the native window alone: changing a shown widget's flags would recreate it.
void PillPanel::applyInputFlag() {
    if (QWindow* window = windowHandle()) window->setFlag(Qt::WindowTransparentForInput, m_ignoresMouse);
}

void PillPanel::setAlpha(double alpha) {
    m_alpha = alpha;
    setWindowOpacity(alpha);
    m_view->setAlpha(alpha);
}

// Each frame is drawn as the toolkit would draw it and put into the window at once: the toolkit's
// own round of painting costs a wait for the X server and several wakeups every frame.
void PillPanel::present(const QRegion& dirty) {
    if (!m_frames || !isVisible()) {
        m_view->repaint(dirty);
        return;
    }
    const QRect area = dirty.boundingRect().intersected(rect());
    if (area.isEmpty()) return;
    QImage& frame = m_frames->frame(area.size());
    // What the window shows under the drawing: clear for a compositor, else the desktop as it was.
    if (m_composited || m_under.isNull()) {
        frame.fill(m_composited ? Qt::transparent : Qt::black);
    } else {
        QPainter ground(&frame);
        ground.setCompositionMode(QPainter::CompositionMode_Source);
        ground.drawImage(QRect(QPoint(0, 0), area.size()), m_under,
                         QRectF(QPointF(area.topLeft()) * m_under.devicePixelRatio(),
                                QSizeF(area.size()) * m_under.devicePixelRatio()));
    }
    m_view->render(&frame, QPoint(), QRegion(area), QWidget::DrawChildren);
    m_frames->put(area.topLeft());
    ++m_framesPut;
}

// The toolkit shows an exposed part of the window from its own copy, which misses the frames put
// directly: it draws the view afresh instead.
bool PillPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched == windowHandle()) m_view->update();
    return QWidget::eventFilter(watched, event);
}

bool PillPanel::event(QEvent* event) {
    // Never let the window system hand the panel the focus.
    if (event->type() == QEvent::WindowActivate) return true;
    return QWidget::event(event);
}

} // namespace talvoren

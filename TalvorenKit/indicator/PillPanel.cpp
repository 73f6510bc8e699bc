#include "indicator/PillPanel.h"

#include "indicator/PillView.h"
#include "platform/FloatingWindow.h"

#include <QEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace talvoren {

PillPanel::PillPanel(PillModel& model, MotionSettings& motion)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint |
                           Qt::WindowTransparentForInput) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Talvoren indicator"));
    setFixedSize(760, 330);
    m_view = new PillView(model, motion, this);
    m_view->setGeometry(rect());
}

PillPanel::~PillPanel() = default;

void PillPanel::orderFront() {
    if (!isVisible()) {
        winId(); // the native window must exist before it joins every workspace
        FloatingWindow::prepare(windowHandle());
        show();
        applyInputFlag();
    }
    raise();
}

void PillPanel::orderOut() {
    hide();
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

bool PillPanel::event(QEvent* event) {
    // Never let the window system hand the panel the focus.
    if (event->type() == QEvent::WindowActivate) return true;
    return QWidget::event(event);
}

} // namespace talvoren

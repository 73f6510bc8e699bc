/*
 * Shows small top-level windows that fade in and out without taking the focus. A caller fills a
 * card through setContent(), which also sizes it, then calls present(), which uses that size to
 * place it. One opacity animation serves both directions, and its end value tells a fade in from a
 * fade out. The cards share a process-wide list, through which present() stacks a new one below
 * those still showing.
 */
#include "meetings/FloatingCard.h"

#include "platform/FloatingWindow.h"
#include "platform/ScreenReader.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace talvoren {

namespace {

// Every card of the process: a brief and a call offer can show at once and must not cover
// each other.
QList<QPointer<FloatingCard>>& cards() {
    // Guarded pointers turn null when a card is destroyed, so readers check each entry, and the
    // constructor clears out the dead ones.
    static QList<QPointer<FloatingCard>> all;
    return all;
}

} // namespace

FloatingCard::FloatingCard(const QString& title)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_TranslucentBackground);
    FloatingWindow::cutToDrawing(this);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_fade = new QPropertyAnimation(this, "windowOpacity", this);
    cards().removeAll(nullptr);
    cards().append(this);
    // A fade cut short by stop() does not emit finished, so only a completed fade out hides the
    // window.
    QObject::connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (m_fade->endValue().toDouble() == 0.0) hide();
    });
}

FloatingCard::~FloatingCard() = default;

void FloatingCard::setContent(QWidget* content) {
    delete m_content;
    m_content = content;
    if (!content) return;
    content->setParent(this);
    layout()->addWidget(content);
    content->show();
    adjustSize();
    resize(sizeHint());
}

void FloatingCard::present(int right, int top, int fadeMs, const QString& announcement) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Below any other card still showing, 10 px apart.
        int y = area.top() + top;
        // With the area at 0, `top` 12 and another card's bottom() at 131, y becomes 131 + 1 + 10
        // = 142.
        for (const QPointer<FloatingCard>& other : cards())
            if (other && other != this && other->isVisible() && !other->isLeaving())
                y = std::max(y, other->geometry().bottom() + 1 + 10);
        move(area.right() + 1 - width() - right, y);
    }
    m_fade->stop();
    // Opacity drops to zero before show(), so the card never flashes up at full strength.
    setWindowOpacity(0.0);
    if (!isVisible()) {
        winId(); // the native window must exist before it joins every workspace
        FloatingWindow::prepare(windowHandle());
        show();
        if (!announcement.isEmpty()) ScreenReader::system().announce(announcement);
    }
    raise();
    m_fade->setDuration(fadeMs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->start();
}

bool FloatingCard::isLeaving() const {
    return m_fade->state() == QAbstractAnimation::Running && m_fade->endValue().toDouble() == 0.0;
}

void FloatingCard::dismiss(int fadeMs) {
    if (!isVisible() ||
        (m_fade->state() == QAbstractAnimation::Running && m_fade->endValue().toDouble() == 0.0))
        return;
    m_fade->stop();
    m_fade->setDuration(fadeMs);
    // Starting from the current opacity avoids a jump when a fade in is interrupted.
    m_fade->setStartValue(windowOpacity());
    m_fade->setEndValue(0.0);
    m_fade->start();
}

bool FloatingCard::event(QEvent* event) {
    // Never let the window system hand the card the focus.
    if (event->type() == QEvent::WindowActivate) return true;
    return QWidget::event(event);
}

} // namespace talvoren

#include "platform/FloatingWindow.h"

#include <QBitmap>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

namespace talvoren::FloatingWindow {

namespace {

// Cuts its window as it is shown, before the window system maps it, so it never stands whole over
// the desktop; and again after it shows, resizes or lays out again: the next turn of the event
// loop, once the window's children have their geometry.
class Cutter final : public QObject {
public:
    explicit Cutter(QWidget* window) : QObject(window), m_window(window) {
        m_later.setSingleShot(true);
        m_later.setInterval(0);
        connect(&m_later, &QTimer::timeout, this, &Cutter::cut);
        window->installEventFilter(this);
    }

    void cut() {
        if (m_window && m_window->isVisible()) cutNow();
    }

    void cutNow() {
        if (!m_window) return;
        if (m_composited) {
            if (!m_window->mask().isEmpty()) m_window->clearMask();
            return;
        }
        // Drawn as if no mask were set, so the cut can grow with the content; the window keeps
        // its shape meanwhile, and is reshaped only when the outline changed.
        const double ratio = m_window->devicePixelRatioF();
        QImage image((QSizeF(m_window->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return;
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        m_window->render(&image, QPoint(), QRegion(),
                         QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
        QImage scaled = ratio != 1.0
                            ? image.scaled(m_window->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                            : image;
        // Pixels at least half covered belong to the card; the faint rim of a soft edge does not.
        QRegion drawn(QBitmap::fromImage(scaled.createAlphaMask(Qt::ThresholdAlphaDither)));
        if (drawn.isEmpty()) drawn = QRegion(0, 0, 1, 1);
        if (m_window->mask() != drawn) m_window->setMask(drawn);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window) return false;
        switch (event->type()) {
        case QEvent::Show:
            // Sent before the native window is mapped, its layout done.
            m_composited = compositing();
            cutNow();
            m_later.start();
            break;
        case QEvent::Resize:
        case QEvent::LayoutRequest:
            if (m_window->isVisible()) m_later.start();
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QTimer m_later;
    bool m_composited = true;
};

} // namespace

void cutToDrawing(QWidget* window) {
    if (!window || window->findChild<Cutter*>(QString(), Qt::FindDirectChildrenOnly)) return;
    new Cutter(window);
}

} // namespace talvoren::FloatingWindow

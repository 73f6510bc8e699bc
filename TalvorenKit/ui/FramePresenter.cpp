#include "ui/FramePresenter.h"

#include "platform/WindowFrames.h"

#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <utility>

namespace talvoren {

namespace {

class Presenter;

// Each window's presenter, looked up on every tick of every animation in it.
QHash<const QWidget*, Presenter*>& presenters() {
    static QHash<const QWidget*, Presenter*> all;
    return all;
}

class Presenter final : public QObject {
public:
    explicit Presenter(QWidget* window) : QObject(window), m_window(window) {
        presenters().insert(window, this);
    }
    ~Presenter() override { presenters().remove(m_window); }

    // Whether frames can go straight into the window now; makes them for its current native window.
    bool ready() {
        QWindow* handle = m_window->windowHandle();
        if (!handle || !m_window->isVisible() || handle->devicePixelRatio() != 1.0) return false;
        if (m_handle != handle || m_framesWindow != handle->winId()) {
            m_frames = WindowFrames::create(handle);
            m_framesWindow = handle->winId();
            if (m_handle != handle) {
                if (m_handle) m_handle->removeEventFilter(this);
                handle->installEventFilter(this);
                m_handle = handle;
            }
        }
        return m_frames != nullptr;
    }

    void add(const QRegion& region) {
        // The tick's other animations add theirs before the frame is drawn.
        if (m_pending.isEmpty()) QMetaObject::invokeMethod(this, &Presenter::present, Qt::QueuedConnection);
        m_pending += region;
    }

    quint64 framesPut() const { return m_framesPut; }

protected:
    // The toolkit shows an exposed part of the window from its own copy, which misses the frames
    // put directly: the window is drawn afresh instead. An update of the window alone would leave
    // out its opaque views, which the toolkit repaints only when they are marked themselves.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && watched == m_handle) {
            m_window->update();
            for (QWidget* view : m_window->findChildren<QWidget*>())
                if (view->isVisible()) view->update();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void present() {
        const QRegion region = std::exchange(m_pending, QRegion()) & m_window->rect();
        if (region.isEmpty()) return;
        if (!ready()) {
            m_window->update(region);
            return;
        }
        const QRect area = region.boundingRect();
        QImage& frame = m_frames->frame(area.size());
        if (frame.hasAlphaChannel()) frame.fill(Qt::transparent);
        m_window->render(&frame, QPoint(), region, QWidget::DrawWindowBackground | QWidget::DrawChildren);
        m_frames->put(area.topLeft(), region);
        ++m_framesPut;
    }

    QWidget* m_window;
    QPointer<QWindow> m_handle;
    WId m_framesWindow = 0;
    std::unique_ptr<WindowFrames> m_frames;
    QRegion m_pending;
    quint64 m_framesPut = 0;
};

Presenter* presenterOf(const QWidget* window) {
    return presenters().value(window);
}

} // namespace

namespace FramePresenter {

void enable(QWidget* window) {
    if (window && window->isWindow() && !presenterOf(window)) new Presenter(window);
}

void update(QWidget* view, const QRegion& region) {
    QWidget* window = view->window();
    Presenter* presenter = presenterOf(window);
    if (!presenter || !view->isVisible() || !presenter->ready()) {
        view->update(region);
        return;
    }
    presenter->add((region & view->rect()).translated(view->mapTo(window, QPoint())));
}

void update(QWidget* view) {
    update(view, view->rect());
}

quint64 framesPut(const QWidget* window) {
    const Presenter* presenter = presenterOf(window);
    return presenter ? presenter->framesPut() : 0;
}

} // namespace FramePresenter
} // namespace talvoren

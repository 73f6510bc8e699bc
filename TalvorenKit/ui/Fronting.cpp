#include "ui/Fronting.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace talvoren::Fronting {

namespace {

// Keys on their way to one window of the app while another is coming to the front. The window
// manager gives the focus to the window being left (or to the home window behind a palette that
// closed) until it gets to the new one; what is typed in between is meant for the new one.
class KeyHandover final : public QObject {
public:
    static KeyHandover& shared() {
        static auto* handover = new KeyHandover;
        return *handover;
    }

    // Holds keys for `window`, or for the window the next call names when it is null.
    void holdFor(QWidget* window) {
        if (window && window->isActiveWindow() && !m_holding) return;
        m_window = window;
        m_holding = true;
        ++m_asked;
        m_bound.start();
        if (!window) return;
        m_settling.start();
        if (window->isActiveWindow()) QTimer::singleShot(0, this, &KeyHandover::handOver);
    }

    void letGoUnlessAsked() {
        if (m_holding && !m_window) finish(nullptr);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            // At the window, where each key arrives once before the window gives it to its focus.
            if (m_delivering || !watched->isWindowType()) return false;
            auto* window = static_cast<QWindow*>(watched);
            auto* key = static_cast<QKeyEvent*>(event);
            if (m_holding) {
                // The new window's own keys wait behind those typed before it had the focus.
                if (m_held.empty() && m_window && window == m_window->windowHandle()) return false;
                m_held.push_back({window, std::unique_ptr<QKeyEvent>(key->clone())});
                return true;
            }
            // The accessibility bridge holds each key until the screen reader has heard it, then
            // gives it to the window it was typed in: when the focus has moved on meanwhile, it
            // goes where the focus is now, as it would have gone without the wait.
            QWindow* focus = QGuiApplication::focusWindow();
            if (!event->spontaneous() && focus && focus != window) {
                deliver(focus, key);
                return true;
            }
            return false;
        }
        if (!m_holding) return false;
        // The user picked another window: what was typed goes where it was going.
        if (type == QEvent::MouseButtonPress && watched->isWindowType() &&
            (!m_window || watched != m_window->windowHandle()))
            finish(nullptr);
        else if (type == QEvent::Hide && m_window && watched == m_window)
            finish(nullptr);
        return false;
    }

private:
    struct Held {
        QPointer<QWindow> typedIn;
        std::unique_ptr<QKeyEvent> key;
    };

    KeyHandover() {
        qApp->installEventFilter(this);
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
            // Once the focus has settled in it, after the window's own handling of the change.
            if (m_holding && m_window && now && now == m_window->windowHandle())
                QTimer::singleShot(0, this, &KeyHandover::handOver);
        });
        // The window manager may hand the focus back to the window being left once more after
        // the new one had it, until the window is asked for again: keys go on to the new one
        // until its last asking is over.
        m_settling.setSingleShot(true);
        m_settling.setInterval(1500);
        connect(&m_settling, &QTimer::timeout, this, &KeyHandover::handOver);
        m_bound.setSingleShot(true);
        // A window manager that never makes the window active does not keep the keys.
        m_bound.setInterval(5000);
        connect(&m_bound, &QTimer::timeout, this, [this] { finish(nullptr); });
    }

    // The window asked for has the focus: what was held goes to it, and once it is settled the
    // hold ends.
    void handOver() {
        if (!m_holding || !m_window) return;
        QWindow* to = m_window->windowHandle();
        if (!to || QGuiApplication::focusWindow() != to) return;
        if (m_settling.isActive())
            deliverHeld(to);
        else
            finish(to);
    }

    // Ends the hold: each held key goes to `to`, or where it was typed when `to` is null.
    void finish(QWindow* to) {
        m_holding = false;
        m_window = nullptr;
        m_bound.stop();
        m_settling.stop();
        deliverHeld(to);
    }

    // A release whose press came before the hold (the palette's Return) stays where it was typed.
    void deliverHeld(QWindow* to) {
        std::vector<Held> held = std::exchange(m_held, {});
        const int asked = m_asked;
        for (auto h = held.begin(); h != held.end(); ++h) {
            // A key given before may have asked for another window (the palette's Return, typed
            // on before the palette had gone): the keys after it are for that window.
            if (m_asked != asked) {
                m_held.insert(m_held.begin(), std::make_move_iterator(h), std::make_move_iterator(held.end()));
                return;
            }
            const std::pair<int, quint32> id{h->key->key(), h->key->nativeScanCode()};
            const auto at = std::find(m_pressed.begin(), m_pressed.end(), id);
            QWindow* target = to;
            if (h->key->type() == QEvent::KeyPress)
                m_pressed.push_back(id);
            else if (at != m_pressed.end())
                m_pressed.erase(at);
            else
                target = nullptr;
            if (!target) target = h->typedIn;
            if (target) deliver(target, h->key.get());
        }
        if (!m_holding) m_pressed.clear();
    }

    void deliver(QWindow* to, QKeyEvent* key) {
        m_delivering = true;
        QCoreApplication::sendEvent(to, key);
        m_delivering = false;
    }

    QPointer<QWidget> m_window;
    bool m_holding = false;
    bool m_delivering = false;
    // How many times a window was asked for.
    int m_asked = 0;
    std::vector<Held> m_held;
    // The keys pressed in the hold whose releases are still to come.
    std::vector<std::pair<int, quint32>> m_pressed;
    QTimer m_settling;
    QTimer m_bound;
};

} // namespace

void bringToFront(QWidget* window) {
    if (!window) return;
    KeyHandover::shared().holdFor(window);
    window->raise();
    window->activateWindow();
    static int latest = 0;
    const int asked = ++latest;
    // A busy window manager takes its time before it hands the focus back.
    for (const int ms : {150, 500, 1200})
        QTimer::singleShot(ms, window, [window, asked] {
            if (asked != latest || !window->isVisible() || window->isActiveWindow()) return;
            window->raise();
            window->activateWindow();
        });
}

void runThenFront(std::function<void()> action) {
    KeyHandover::shared().holdFor(nullptr);
    QTimer::singleShot(0, qApp, [action = std::move(action)] {
        if (action) action();
        KeyHandover::shared().letGoUnlessAsked();
    });
}

} // namespace talvoren::Fronting

/*
 * Holds one system-wide shortcut by grabbing its key on the X root window, over a display
 * connection of its own that the first grab opens. A socket notifier on that connection runs
 * drain, which calls the callback once per physical press. Each new grab first gives up the old
 * one, so a failed attempt leaves no shortcut.
 */
#include "platform/GlobalHotKey.h"

#include "platform/KeyboardTap.h"

#include <QByteArray>
#include <QMetaObject>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "platform/linux/X11Grabs.h"

namespace talvoren {

namespace {

using X11Grabs::lockVariants;
const auto xModifiers = X11Grabs::modifiers;

// Set only while a grab is checked; Xlib's handler is process-wide.
bool s_denied = false;
// Replaces Xlib's default handler, which would end the process when another client already holds
// the combination.
int noteDenied(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) s_denied = true;
    return 0;
}

class X11GlobalHotKey final : public GlobalHotKey {
public:
    ~X11GlobalHotKey() override {
        // The notifier watches the connection's socket, so it goes before the connection closes.
        m_notifier.reset();
        if (m_display) {
            ungrab();
            XCloseDisplay(m_display);
        }
    }

    Result grab(qint64 keyCode, quint64 modifiers, std::function<void()> pressed) override {
        if (!open()) return Result::noDesktop;
        ungrab();
        KeyCode code = 0;
        for (quint32 sym : KeyCodes::keysyms(keyCode))
            if ((code = XKeysymToKeycode(m_display, sym))) break;
        if (!code) return Result::noKey;

        const Window root = DefaultRootWindow(m_display);
        const unsigned mask = xModifiers(modifiers);
        // Errors of earlier requests are delivered here, to the previous handler, and cannot count
        // against this grab.
        XSync(m_display, False);
        s_denied = false;
        XErrorHandler previous = XSetErrorHandler(noteDenied);
        for (unsigned variant : lockVariants)
            XGrabKey(m_display, code, mask | variant, root, False, GrabModeAsync, GrabModeAsync);
        // XGrabKey only queues a request; this round trip brings any refusal in before the handler
        // is restored and s_denied is read.
        XSync(m_display, False);
        XSetErrorHandler(previous);
        // If another client holds only the Caps Lock variant, the other three grabs succeeded and
        // are released here.
        if (s_denied) {
            // Whatever part did succeed is handed back: half a shortcut is none.
            for (unsigned variant : lockVariants)
                XUngrabKey(m_display, code, mask | variant, root);
            XSync(m_display, False);
            return Result::taken;
        }
        m_code = code;
        m_mask = mask;
        m_pressed = std::move(pressed);
        // Syncing may have read events into Xlib's queue, where the socket no longer signals them.
        QMetaObject::invokeMethod(
            m_notifier.get(), [this] { drain(); }, Qt::QueuedConnection);
        return Result::registered;
    }

private:
    // A failure leaves m_display null, so the next grab tries again.
    bool open() {
        if (m_display) return true;
        const QByteArray name = qgetenv("DISPLAY");
        if (name.isEmpty()) return false;
        m_display = XOpenDisplay(name.constData());
        if (!m_display) return false;
        // A held key then sends one press and one release, not a press for every repeat.
        XkbSetDetectableAutoRepeat(m_display, True, nullptr);
        m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [this] { drain(); });
        return true;
    }

    void ungrab() {
        if (!m_code) return;
        const Window root = DefaultRootWindow(m_display);
        for (unsigned variant : lockVariants)
            XUngrabKey(m_display, m_code, m_mask | variant, root);
        XSync(m_display, False);
        m_code = 0;
        // The old key's release may never arrive now; a stale true would swallow the next
        // shortcut's first press.
        m_down = false;
    }

    void drain() {
        while (m_display && XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != KeyPress && event.type != KeyRelease) continue;
            // Events of an earlier shortcut's key may still be queued.
            if (event.xkey.keycode != m_code) continue;
            if (event.type == KeyRelease) {
                m_down = false;
                continue;
            }
            // A held key sending press, press, release runs the callback once.
            if (m_down) continue;
            m_down = true;
            if (m_pressed) m_pressed();
        }
    }

    Display* m_display = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // Zero means nothing is grabbed; m_mask, kept without the lock bits, counts only while this is
    // set.
    KeyCode m_code = 0;
    unsigned m_mask = 0;
    bool m_down = false;
    std::function<void()> m_pressed;
};

} // namespace

std::unique_ptr<GlobalHotKey> GlobalHotKey::desktop() {
    return std::make_unique<X11GlobalHotKey>();
}

} // namespace talvoren

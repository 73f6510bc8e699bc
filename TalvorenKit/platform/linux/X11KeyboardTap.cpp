#include "platform/KeyboardTap.h"

#include "platform/linux/XTestKeys.h"

#include <QByteArray>
#include <QHash>
#include <QMetaObject>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include "platform/linux/X11Grabs.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace talvoren {

namespace {

using X11Grabs::lockVariants;
const auto xModifiers = X11Grabs::modifiers;

class X11KeyboardTap final : public KeyboardTap {
public:
    ~X11KeyboardTap() override {
        m_notifier.reset();
        if (m_display) {
            ungrabAll();
            forgetOwnKeys();
            XCloseDisplay(m_display);
        }
    }

    bool start(Handler handler) override {
        if (m_display) return true;
        const QByteArray name = qgetenv("DISPLAY");
        if (name.isEmpty()) return false;
        Display* display = XOpenDisplay(name.constData());
        if (!display) return false;
        int event = 0, error = 0;
        int major = 2, minor = 1; // raw events that also arrive while a key is grabbed
        if (!XQueryExtension(display, "XInputExtension", &m_xiOpcode, &event, &error) ||
            XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
            XCloseDisplay(display);
            return false;
        }
        m_display = display;
        m_handler = std::move(handler);
        // While one of our grabs is active the server sends its keys as core events only, and
        // a held key's auto-repeat would otherwise arrive there as release-press pairs.
        Bool detectable = False;
        XkbSetDetectableAutoRepeat(m_display, True, &detectable);
        m_detectableRepeat = detectable;
        findXTestDevices();
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
        XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
        XFlush(m_display);
        m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [this] { drain(); });
        applyGrabs();
        return true;
    }

    bool isRunning() const override { return m_display != nullptr; }

    void setGrabs(const QSet<KeyGrab>& grabs) override {
        if (grabs == m_grabs) return;
        if (m_display) ungrabAll();
        m_grabs = grabs;
        if (!m_display) return;
        applyGrabs();
        // Syncing may have read events into Xlib's queue, where the socket no longer signals them.
        QMetaObject::invokeMethod(
            m_notifier.get(), [this] { drain(); }, Qt::QueuedConnection);
    }

    bool canWatch(qint64 keyCode) const override {
        if (!m_display) return false;
        for (quint32 sym : KeyCodes::keysyms(keyCode))
            if (XKeysymToKeycode(m_display, sym) != 0) return true;
        return false;
    }

private:
    KeyCode xKeyCode(qint64 keyCode) const {
        for (quint32 sym : KeyCodes::keysyms(keyCode))
            if (KeyCode code = XKeysymToKeycode(m_display, sym)) return code;
        return 0;
    }

    // Another program may hold a combination already: Xlib's default handler would end this process
    // for the BadAccess that grabbing it gives, so grabs run under a handler that lets it pass.
    static int grabRefused(Display*, XErrorEvent*) { return 0; }

    void applyGrabs() {
        const Window root = DefaultRootWindow(m_display);
        XSync(m_display, False);
        const XErrorHandler previous = XSetErrorHandler(grabRefused);
        for (const KeyGrab& grab : m_grabs) {
            const KeyCode code = xKeyCode(grab.keyCode);
            if (!code) continue;
            for (unsigned variant : lockVariants)
                XGrabKey(m_display, code, xModifiers(grab.modifiers) | variant, root, False, GrabModeAsync,
                         GrabModeAsync);
        }
        XSync(m_display, False);
        XSetErrorHandler(previous);
    }

    void ungrabAll() {
        const Window root = DefaultRootWindow(m_display);
        for (const KeyGrab& grab : m_grabs) {
            const KeyCode code = xKeyCode(grab.keyCode);
            if (!code) continue;
            for (unsigned variant : lockVariants)
                XUngrabKey(m_display, code, xModifiers(grab.modifiers) | variant, root);
        }
        XSync(m_display, False);
    }

    // Our own keys that reached this connection but were never read: a watcher started after
    // this one must not take the user's same keys for them.
    void forgetOwnKeys() {
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent ev;
            XNextEvent(m_display, &ev);
            if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != m_xiOpcode) continue;
            if (!XGetEventData(m_display, &ev.xcookie)) continue;
            const int type = ev.xcookie.evtype;
            const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
            if ((type == XI_RawKeyPress || type == XI_RawKeyRelease) &&
                m_xtestDevices.contains(raw->sourceid))
                OwnSyntheticKeys::take(raw->detail, type == XI_RawKeyPress);
            XFreeEventData(m_display, &ev.xcookie);
        }
    }

    quint64 heldFlags() const {
        quint64 flags = 0;
        for (auto it = m_down.cbegin(); it != m_down.cend(); ++it)
            flags |= KeyCodes::modifierBits(it.value());
        return flags;
    }

    void drain() {
        while (m_display && XPending(m_display)) {
            XEvent ev;
            XNextEvent(m_display, &ev);
            if (ev.type == KeyPress || ev.type == KeyRelease) {
                grabbedKey(ev.xkey);
                continue;
            }
            if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != m_xiOpcode) continue;
            if (!XGetEventData(m_display, &ev.xcookie)) continue;
            const int type = ev.xcookie.evtype;
            const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
            const int xcode = raw->detail;
            const quint32 time = quint32(raw->time);
            const bool synthetic = m_xtestDevices.contains(raw->sourceid);
            XFreeEventData(m_display, &ev.xcookie);
            if (type != XI_RawKeyPress && type != XI_RawKeyRelease) continue;
            const bool press = type == XI_RawKeyPress;
            // The press that starts one of our grabs also comes as a core event right after.
            if (press)
                m_rawPressed.insert(xcode);
            else
                m_rawPressed.remove(xcode);
            // Our own pastes and deletes are not the user's keys: their Control would otherwise
            // read as the user holding it.
            if (synthetic && OwnSyntheticKeys::take(xcode, press)) continue;
            if (press)
                pressed(xcode, time);
            else
                released(xcode, time);
        }
    }

    // A key event of an active grab of ours. The server keeps raw events from the client that
    // holds the grab, so from the grabbing press to the last release, this is the only way
    // keys arrive: the grabbed key's release among them.
    void grabbedKey(XKeyEvent& key) {
        const int xcode = int(key.keycode);
        const bool press = key.type == KeyPress;
        if (press && m_rawPressed.remove(xcode)) return; // seen already as a raw event
        if (!press) {
            m_rawPressed.remove(xcode);
            // Without detectable auto-repeat, a repeat is a release directly followed by a press
            // of the same key at the same time: the key is still down.
            if (!m_detectableRepeat && XEventsQueued(m_display, QueuedAfterReading)) {
                XEvent next;
                XPeekEvent(m_display, &next);
                if (next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time)
                    return;
            }
        }
        if (OwnSyntheticKeys::take(xcode, press)) return;
        if (press)
            pressed(xcode, quint32(key.time));
        else
            released(xcode, quint32(key.time));
    }

    qint64 programCode(int xcode) const {
        const KeySym sym = XkbKeycodeToKeysym(m_display, KeyCode(xcode), 0, 0);
        // Keys without a code of ours still count as "another key"; they get one out of the way.
        return KeyCodes::fromKeysym(quint32(sym)).value_or(1000 + xcode);
    }

    QSet<qint64> heldKeys() const override {
        QSet<qint64> out;
        for (qint64 code : m_down)
            out.insert(code);
        return out;
    }

    // Only modifiers and grabbed keys are followed while held: what the user types is passed on
    // and forgotten at once.
    bool followed(qint64 code) const {
        if (KeyCodes::modifierBits(code)) return true;
        for (const KeyGrab& grab : m_grabs)
            if (grab.keyCode == code) return true;
        return false;
    }

    // The keyboards through which XTest's events arrive (the server's "XTEST" slave devices).
    void findXTestDevices() {
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(m_display, XIAllDevices, &count);
        for (int i = 0; i < count; ++i)
            if (devices[i].use == XISlaveKeyboard && devices[i].name && std::strstr(devices[i].name, "XTEST"))
                m_xtestDevices.insert(devices[i].deviceid);
        XIFreeDeviceInfo(devices);
    }

    void pressed(int xcode, quint32 time) {
        const qint64 code = programCode(xcode);
        const bool repeat = m_down.contains(xcode);
        if (followed(code)) m_down.insert(xcode, code);
        KeyEvent event;
        event.keyCode = code;
        event.flags = heldFlags();
        event.isRepeat = repeat;
        event.time = time;
        event.type = KeyCodes::modifierBits(code) ? KeyEvent::Type::flagsChanged : KeyEvent::Type::keyDown;
        if (event.type == KeyEvent::Type::flagsChanged && repeat) return;
        const bool keep = m_handler(event);
        if (!keep && event.type == KeyEvent::Type::keyDown) handOn(xcode, code, event.flags);
    }

    void released(int xcode, quint32 time) {
        const qint64 code = m_down.take(xcode);
        KeyEvent event;
        event.keyCode = code ? code : programCode(xcode);
        event.flags = heldFlags();
        event.type =
            KeyCodes::modifierBits(event.keyCode) ? KeyEvent::Type::flagsChanged : KeyEvent::Type::keyUp;
        event.time = time;
        m_handler(event);
    }

    // A grabbed key the handler declined: let go of the grab and type the key again for the
    // focused window. The real release may already have gone to the grab, so the replay is a
    // whole press and release.
    void handOn(int xcode, qint64 code, quint64 flags) {
        const KeyGrab grab{
            code, flags & (KeyFlags::shift | KeyFlags::control | KeyFlags::option | KeyFlags::command)};
        if (!m_grabs.contains(grab)) return;
        const Window root = DefaultRootWindow(m_display);
        XUngrabKeyboard(m_display, CurrentTime);
        for (unsigned variant : lockVariants)
            XUngrabKey(m_display, xcode, xModifiers(grab.modifiers) | variant, root);
        OwnSyntheticKeys::sent(xcode, true);
        OwnSyntheticKeys::sent(xcode, false);
        XTestFakeKeyEvent(m_display, unsigned(xcode), True, CurrentTime);
        XTestFakeKeyEvent(m_display, unsigned(xcode), False, CurrentTime);
        XSync(m_display, False);
        const XErrorHandler previous = XSetErrorHandler(grabRefused);
        for (unsigned variant : lockVariants)
            XGrabKey(m_display, xcode, xModifiers(grab.modifiers) | variant, root, False, GrabModeAsync,
                     GrabModeAsync);
        XSync(m_display, False);
        XSetErrorHandler(previous);
    }

    Display* m_display = nullptr;
    int m_xiOpcode = 0;
    Handler m_handler;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QSet<KeyGrab> m_grabs;
    QHash<int, qint64> m_down; // X key code -> our code, of the keys held now
    QSet<int> m_xtestDevices;
    QSet<int> m_rawPressed; // keys whose raw press came and whose core press may follow
    bool m_detectableRepeat = false;
};

} // namespace

std::unique_ptr<KeyboardTap> KeyboardTap::desktop() {
    return std::make_unique<X11KeyboardTap>();
}

} // namespace talvoren

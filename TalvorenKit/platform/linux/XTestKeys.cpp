/*
 * Types key strokes into the X server through XTest and remembers each event it makes, so that a
 * reader of key events can tell these from the user's. send() opens the display on first use,
 * releases the modifiers held down, then presses and releases each stroke's keys through tap().
 * tap() records every event with OwnSyntheticKeys::sent() before handing it to XTest, and take()
 * later strikes off one matching record. The records live in one list for the whole process, with
 * no lock around it.
 */
#include "platform/linux/XTestKeys.h"

#include <QElapsedTimer>
#include <QList>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace talvoren {

struct XTestKeys::Private {
    Display* display = nullptr;
    bool opened = false;
    bool hasXTest = false;

    void open() {
        if (opened) return;
        // Set before the attempt, so a display that fails to open is not tried again by this
        // object.
        opened = true;
        display = XOpenDisplay(nullptr);
        if (!display) return;
        int event = 0, error = 0, major = 0, minor = 0;
        hasXTest = XTestQueryExtension(display, &event, &error, &major, &minor);
    }

    // Keys of the Shift, Control, Alt, Super and AltGr rows that are down now. Caps Lock and
    // Num Lock are locks, not held keys, and stay as they are.
    QList<KeyCode> heldModifiers() const {
        QList<KeyCode> held;
        char keys[32] = {};
        XQueryKeymap(display, keys);
        XModifierKeymap* map = XGetModifierMapping(display);
        if (!map) return held;
        for (int row : {ShiftMapIndex, ControlMapIndex, Mod1MapIndex, Mod4MapIndex, Mod5MapIndex}) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                const KeyCode code = map->modifiermap[row * map->max_keypermod + i];
                // The keymap holds one bit per key code: code 37 is bit 5 of byte 4. Code 0 marks
                // an empty slot, and a key listed in several rows is taken once, so it is released
                // once.
                if (code && (keys[code / 8] & (1 << (code % 8))) && !held.contains(code)) held << code;
            }
        }
        XFreeModifiermap(map);
        return held;
    }

    void tap(KeyCode code, bool down) const {
        // Recorded first, so the record is there before the event can come back from the server.
        OwnSyntheticKeys::sent(code, down);
        XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    }
};

XTestKeys::XTestKeys() : d(new Private) {}

XTestKeys::~XTestKeys() {
    if (d->display) XCloseDisplay(d->display);
    delete d;
}

bool XTestKeys::isAvailable() const {
    d->open();
    return d->display && d->hasXTest;
}

bool XTestKeys::send(const QList<KeyStroke>& strokes) {
    if (!isAvailable() || strokes.isEmpty()) return false;
    Display* display = d->display;
    // A modifier still down would join the stroke: with Alt held, Control+V would arrive as
    // Control+Alt+V.
    for (KeyCode held : d->heldModifiers())
        d->tap(held, false);

    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    bool sent = false;
    for (const KeyStroke& stroke : strokes) {
        KeySym sym = XK_v;
        switch (stroke.key) {
        case KeyStroke::Key::v:
            sym = XK_v;
            break;
        case KeyStroke::Key::c:
            sym = XK_c;
            break;
        case KeyStroke::Key::backspace:
            sym = XK_BackSpace;
            break;
        case KeyStroke::Key::insert:
            sym = XK_Insert;
            break;
        }
        const KeyCode code = XKeysymToKeycode(display, sym);
        // A key the keyboard map lacks cannot be typed; it is skipped.
        if (!code || (stroke.control && !control) || (stroke.shift && !shift)) continue;
        if (stroke.control) d->tap(control, true);
        if (stroke.shift) d->tap(shift, true);
        d->tap(code, true);
        d->tap(code, false);
        // Released in the reverse of the order pressed, so Control encloses Shift and the key.
        if (stroke.shift) d->tap(shift, false);
        if (stroke.control) d->tap(control, false);
        sent = true;
    }
    // Waits until the server has processed the requests; they could otherwise linger in Xlib's
    // output buffer.
    XSync(display, False);
    return sent;
}

namespace OwnSyntheticKeys {

namespace {
struct Sent {
    int xcode;
    bool press;
    qint64 at;
};
QList<Sent>& pending() {
    static QList<Sent> list;
    return list;
}
QElapsedTimer& clock() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
constexpr qint64 lifetimeMs = 1000;
} // namespace

void sent(int xcode, bool press) {
    pending().append({xcode, press, clock().elapsed()});
}

bool take(int xcode, bool press) {
    QList<Sent>& list = pending();
    const qint64 now = clock().elapsed();
    // A record exactly 1000 ms old still counts; at 1001 ms it is dropped.
    list.removeIf([now](const Sent& s) { return now - s.at > lifetimeMs; });
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].xcode == xcode && list[i].press == press) {
            // Removes only the oldest match, so two equal presses sent need two calls to take().
            list.removeAt(i);
            return true;
        }
    }
    return false;
}

} // namespace OwnSyntheticKeys

namespace SyntheticKeyboards {
SyntheticKeys& system() {
    static XTestKeys keys;
    return keys;
}
} // namespace SyntheticKeyboards

} // namespace talvoren

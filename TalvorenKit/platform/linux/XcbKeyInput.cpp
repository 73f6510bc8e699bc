#include "platform/KeyInput.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>

namespace talvoren::KeyInput {

namespace {

// The lowest keycode an X server sends. Both keycode sets in use (evdev and the older one) start
// their keys at 9, so no keyboard layout gives it a symbol: the field sees a key of no text.
constexpr xcb_keycode_t keyOfNoSymbol = 8;

bool takesText() {
    return QGuiApplication::inputMethod()->queryFocusObject(Qt::ImEnabled, QVariant()).toBool();
}

// Sent to our own window: with no event mask, the server hands it to the window's owner only.
// False when there was no window to send it to.
bool sendKeyOfNoSymbol(QWindow* window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || !window) return false;
    xcb_key_press_event_t key{};
    key.response_type = XCB_KEY_PRESS;
    key.detail = keyOfNoSymbol;
    key.time = XCB_CURRENT_TIME;
    key.root = 0;
    key.event = xcb_window_t(window->winId());
    key.child = XCB_NONE;
    key.same_screen = 1;
    xcb_send_event(c, 0, key.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&key));
    xcb_flush(c);
    return true;
}

} // namespace

void prepareOnFirstField() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || !app->nativeInterface<QNativeInterface::QX11Application>()) return;
    static QPointer<QGuiApplication> installedOn;
    if (installedOn == app) return;
    installedOn = app;
    auto* watch = new QObject(app);
    QObject::connect(app, &QGuiApplication::focusObjectChanged, watch, [watch](QObject* focused) {
        // Until it reaches a field's window: a focus change with no window yet waits for the next.
        if (!focused || !takesText() || !sendKeyOfNoSymbol(QGuiApplication::focusWindow())) return;
        watch->deleteLater();
    });
}

} // namespace talvoren::KeyInput

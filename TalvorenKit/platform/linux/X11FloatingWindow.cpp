/*
 * Marks a window, through X11 properties, as shown on every desktop, above others, absent from
 * taskbar and pager, and not wanting input focus. Window managers read these properties when the
 * window is mapped, so the call belongs before the window is shown. Without an X11 display it does
 * nothing.
 */
#include "platform/FloatingWindow.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace talvoren::FloatingWindow {

void prepare(QWindow* window) {
    if (!window) return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) return;
    Display* display = x11->display();
    const Window id = static_cast<Window>(window->winId());

    // Every workspace: the desktop number 0xFFFFFFFF.
    const unsigned long allDesktops = 0xFFFFFFFFUL;
    // Format 32 data is handed to Xlib as an array of longs, even where a long has 64 bits.
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&allDesktops), 1);
    const Atom states[] = {XInternAtom(display, "_NET_WM_STATE_STICKY", False),
                           XInternAtom(display, "_NET_WM_STATE_ABOVE", False),
                           XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                           XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)};
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), 4);
    // Ask the window manager never to give it the input focus.
    XWMHints* hints = XGetWMHints(display, id);
    // A window without hints yields null; the zeroed struct then flags nothing but the input hint,
    // while existing hints are kept.
    XWMHints fresh{};
    XWMHints* target = hints ? hints : &fresh;
    target->flags |= InputHint;
    target->input = False;
    XSetWMHints(display, id, target);
    if (hints) XFree(hints);
    XFlush(display);
}

} // namespace talvoren::FloatingWindow

/*
 * Gives the application's X11 windows their screen's default colormap when they draw in the
 * screen's root visual. shareScreenColormap() installs one event filter on the application, which
 * passes each window to share() as its platform surface is created, and then handles the windows
 * that already have one. share() asks the server for the window's attributes and geometry, and
 * changes the colormap only where it differs.
 */
#include "platform/WindowColormaps.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace talvoren::WindowColormaps {

namespace {

xcb_connection_t* connection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The screen a window of the connection's default screen lives on; its root names it.
const xcb_screen_t* screenOf(xcb_connection_t* c, xcb_window_t root) {
    for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c)); s.rem; xcb_screen_next(&s))
        if (s.data->root == root) return s.data;
    return nullptr;
}

// A window drawing in its screen's visual takes the screen's map; one in another visual (a
// translucent window's) keeps the map made for that visual.
void share(QWindow* window) {
    xcb_connection_t* c = connection();
    // Without a platform window there is nothing to change yet, and winId() would create one.
    if (!c || !window->handle()) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    if (attributes && geometry) {
        const xcb_screen_t* screen = screenOf(c, geometry->root);
        // The visuals must agree, since the server refuses a colormap made for another visual with
        // a BadMatch error.
        if (screen && attributes->visual == screen->root_visual &&
            attributes->colormap != screen->default_colormap) {
            const uint32_t colormap = screen->default_colormap;
            xcb_change_window_attributes(c, id, XCB_CW_COLORMAP, &colormap);
            xcb_flush(c);
        }
    }
    // Replies are allocated by xcb and freed by the caller; a failed request leaves null, which
    // free() accepts.
    std::free(attributes);
    std::free(geometry);
}

class Sharer final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceCreated)
            if (auto* window = qobject_cast<QWindow*>(watched)) share(window);
        // The event is only observed, so it goes on to the window.
        return false;
    }
};

} // namespace

void shareScreenColormap() {
    if (!connection()) return;
    static QPointer<QObject> installed;
    // The filter is a child of the application and dies with it, which clears the pointer; a later
    // application then gets its own.
    if (installed && installed->parent() == qApp) return;
    installed = new Sharer(qApp);
    qApp->installEventFilter(installed);
    for (QWindow* window : QGuiApplication::allWindows())
        if (window->handle()) share(window);
}

} // namespace talvoren::WindowColormaps

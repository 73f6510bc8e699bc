#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace talvoren::testing {

namespace pixels {

// The pixels of `drawable`'s top-left `size` as the X server holds them; null when unreadable.
inline QImage of(xcb_connection_t* c, xcb_drawable_t drawable, QSize size, QImage::Format format) {
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0,
                                          uint16_t(size.width()), uint16_t(size.height()), ~0u),
                            nullptr);
    if (!reply) return {};
    QImage image(size, format);
    const int length = xcb_get_image_data_length(reply);
    if (length == image.sizeInBytes()) std::memcpy(image.bits(), xcb_get_image_data(reply), size_t(length));
    std::free(reply);
    return length == image.sizeInBytes() ? image : QImage();
}

} // namespace pixels

// A window's pixels as the X server holds them (what the user sees, whoever put them there);
// null when they cannot be read. Needs the xcb platform.
inline QImage windowPixels(const QWindow& window, QImage::Format format = QImage::Format_RGB32) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return {};
    return pixels::of(x11->connection(), static_cast<xcb_window_t>(window.winId()), window.size(), format);
}

// The whole screen's pixels as the X server holds them; null when they cannot be read.
inline QImage rootPixels(QImage::Format format = QImage::Format_RGB32) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return {};
    xcb_connection_t* c = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return {};
    return pixels::of(c, screen->root, QSize(screen->width_in_pixels, screen->height_in_pixels), format);
}

} // namespace talvoren::testing

#pragma once

// The private desktop's screen as the user sees it, read through Xlib: the root window's pixels,
// as the X server holds them and as a screenshot tool reads them, and the windows of a process.
// Include it after the test framework, whose names X11's macros would replace.

#include "support/WaitFor.h"

#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace talvoren::testing {

struct Shown {
    Window id = None;
    QString title;
    QRect rect; // the window's own area on the screen
};

inline int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// The private desktop as the user sees it.
class Screen {
public:
    Screen() : m_display(XOpenDisplay(nullptr)) {}
    ~Screen() {
        if (m_display) XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }
    Display* display() const { return m_display; }

    // The root window's pixels as the X server holds them.
    QImage root() const {
        const Window root = DefaultRootWindow(m_display);
        XWindowAttributes a{};
        XGetWindowAttributes(m_display, root, &a);
        XImage* image =
            XGetImage(m_display, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        if (!image) return {};
        QImage pixels(a.width, a.height, QImage::Format_RGB32);
        for (int y = 0; y < a.height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(y));
            for (int x = 0; x < a.width; ++x)
                line[x] = QRgb(0xff000000u | (XGetPixel(image, x, y) & 0xffffffu));
        }
        XDestroyImage(image);
        return pixels;
    }

    // The same as a screenshot tool reads it: xwd takes the root window by the windows on it,
    // each through its own colour map.
    static QImage screenshot(QString* why) {
        QProcess xwd;
        xwd.start(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent")});
        if (!xwd.waitForFinished(scaled(30000)) || xwd.exitCode() != 0) {
            *why = QStringLiteral("xwd failed: ") + QString::fromUtf8(xwd.readAllStandardError());
            return {};
        }
        const QByteArray dump = xwd.readAllStandardOutput();
        const auto field = [&](int i) {
            const auto* p = reinterpret_cast<const uchar*>(dump.constData()) + i * 4;
            return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
        };
        if (dump.size() < 100) {
            *why = QStringLiteral("xwd wrote no picture");
            return {};
        }
        const quint32 header = field(0), width = field(4), height = field(5), byteOrder = field(7),
                      bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
        const qsizetype start = qsizetype(header + colours * 12);
        const int bytes = int(bitsPerPixel / 8);
        if (bytes < 3 || dump.size() < start + qsizetype(bytesPerLine) * height) {
            *why = QStringLiteral("xwd wrote a picture this test does not read");
            return {};
        }
        QImage pixels(int(width), int(height), QImage::Format_RGB32);
        for (quint32 y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uchar*>(dump.constData()) + start + y * bytesPerLine;
            auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(int(y)));
            for (quint32 x = 0; x < width; ++x) {
                const uchar* p = row + x * quint32(bytes);
                line[x] =
                    byteOrder == 0 ? qRgb(p[2], p[1], p[0]) : qRgb(p[bytes - 3], p[bytes - 2], p[bytes - 1]);
            }
        }
        return pixels;
    }

    // The viewable windows of process `pid` by their titles, managed or not, bottom to top.
    QList<Shown> windowsOf(qint64 pid) const {
        XSync(m_display, False);
        const auto previous = XSetErrorHandler(ignoreErrors);
        QList<Shown> shown;
        const Window root = DefaultRootWindow(m_display);
        const std::function<void(Window, int)> visit = [&](Window window, int depth) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(m_display, window, &a) || a.map_state != IsViewable) return;
            if (cardinal(window, "_NET_WM_PID") == std::optional<unsigned long>(pid)) {
                Window child = None;
                int x = 0, y = 0;
                XTranslateCoordinates(m_display, window, root, 0, 0, &x, &y, &child);
                shown << Shown{window, title(window), QRect(x, y, a.width, a.height)};
                return;
            }
            if (depth == 0) return;
            Window r = None, parent = None, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(m_display, window, &r, &parent, &children, &count)) return;
            for (unsigned int i = 0; i < count; ++i)
                visit(children[i], depth - 1);
            if (children) XFree(children);
        };
        Window r = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, root, &r, &parent, &children, &count))
            for (unsigned int i = 0; i < count; ++i)
                visit(children[i], 2);
        if (children) XFree(children);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        return shown;
    }

    // The topmost window of `pid` with `title`, other than `besides`.
    std::optional<Shown> window(qint64 pid, const QString& title, Window besides = None) const {
        const QList<Shown> all = windowsOf(pid);
        for (auto s = all.crbegin(); s != all.crend(); ++s)
            if (s->title == title && s->id != besides) return *s;
        return std::nullopt;
    }

    // What the title bar's close button asks of the window manager, for each window of `pid` so
    // titled but `except`.
    void close(qint64 pid, const QString& title, Window except = None) const {
        const Window root = DefaultRootWindow(m_display);
        XSync(m_display, False);
        const auto previous = XSetErrorHandler(ignoreErrors);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, root, XInternAtom(m_display, "_NET_CLIENT_LIST", False), 0, 4096,
                               False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            data) {
            const auto* windows = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                const Window w = Window(windows[i]);
                if (w == except || cardinal(w, "_NET_WM_PID") != std::optional<unsigned long>(pid) ||
                    this->title(w) != title)
                    continue;
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = w;
                event.xclient.message_type = XInternAtom(m_display, "_NET_CLOSE_WINDOW", False);
                event.xclient.format = 32;
                event.xclient.data.l[0] = CurrentTime;
                event.xclient.data.l[1] = 2; // asked by a pager or a user's tool
                XSendEvent(m_display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
            }
        }
        if (data) XFree(data);
        XSync(m_display, False);
        XSetErrorHandler(previous);
    }

    // A real click of the first button at `at` on the screen.
    void click(QPoint at) const {
        XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
    }

    // The window that has the keyboard.
    Window focus() const {
        Window window = None;
        int revert = 0;
        XGetInputFocus(m_display, &window, &revert);
        return window;
    }

    bool compositing() const {
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(m_display));
        return XGetSelectionOwner(m_display, XInternAtom(m_display, name.constData(), False)) != None;
    }

private:
    std::optional<unsigned long> cardinal(Window window, const char* name) const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<unsigned long> value;
        if (XGetWindowProperty(m_display, window, XInternAtom(m_display, name, False), 0, 1, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data && count == 1 && format == 32)
            value = *reinterpret_cast<unsigned long*>(data);
        if (data) XFree(data);
        return value;
    }
    QString title(Window window) const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        QString text;
        if (XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_WM_NAME", False), 0, 1024,
                               False, AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data)
            text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        if (data) XFree(data);
        if (text.isEmpty()) {
            char* name = nullptr;
            if (XFetchName(m_display, window, &name) && name) text = QString::fromLocal8Bit(name);
            if (name) XFree(name);
        }
        return text;
    }

    Display* m_display;
};

// The share of `area`'s pixels that are pure black and were not before the window came: none of
// our windows, light or dark, is pure black, while the bare desktop here is.
inline double blackShare(const QImage& before, const QImage& image, const QRect& area) {
    const QRect inside = area & image.rect() & before.rect();
    if (inside.isEmpty()) return 1;
    qint64 black = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const auto* was = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x)
            if ((line[x] & 0xffffffu) == 0 && (was[x] & 0xffffffu) != 0) ++black;
    }
    return double(black) / double(qint64(inside.width()) * inside.height());
}

// The share of `area` held by its commonest colour. A window mapped but not yet drawn shows only
// its background, one colour over the whole of it; every window of ours carries text or controls.
inline double plainShare(const QImage& image, const QRect& area) {
    const QRect inside = area & image.rect();
    if (inside.isEmpty()) return 1;
    QHash<QRgb, qint64> counts;
    qint64 most = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x)
            most = std::max(most, ++counts[line[x] & 0xffffffu]);
    }
    return double(most) / double(qint64(inside.width()) * inside.height());
}

// The share of `area` that differs from what the screen showed before the window came. A window
// the server maps before the app draws it keeps what was beneath it there.
inline double changedShare(const QImage& before, const QImage& image, const QRect& area) {
    const QRect inside = area & image.rect() & before.rect();
    if (inside.isEmpty()) return 0;
    qint64 changed = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const auto* was = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x)
            if ((line[x] & 0xffffffu) != (was[x] & 0xffffffu)) ++changed;
    }
    return double(changed) / double(qint64(inside.width()) * inside.height());
}

} // namespace talvoren::testing

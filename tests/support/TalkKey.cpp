#include "support/RealApp.h"

#include "support/VirtualMic.h"
#include "support/WaitFor.h"

#include <QHash>

// After Qt's headers: Xlib defines names such as Status and None as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <optional>

namespace talvoren::testing {

namespace {
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// A 32-bit property of `window` holding one value (a window or a process id).
std::optional<unsigned long> cardinalProperty(Display* display, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return value;
}
} // namespace

TalkKey::TalkKey() : m_display(XOpenDisplay(nullptr)) {}

TalkKey::~TalkKey() {
    if (!m_display) return;
    // A test that stops half-way must not leave keys down for the next one on the display.
    for (unsigned code : QList<unsigned>(m_held))
        release(code);
    XCloseDisplay(static_cast<Display*>(m_display));
}

void TalkKey::press(unsigned keycode) {
    auto* display = static_cast<Display*>(m_display);
    XTestFakeKeyEvent(display, keycode, True, CurrentTime);
    XSync(display, False);
    m_held << keycode;
}

void TalkKey::release(unsigned keycode) {
    auto* display = static_cast<Display*>(m_display);
    XTestFakeKeyEvent(display, keycode, False, CurrentTime);
    XSync(display, False);
    m_releasedAt = monotonicMs();
    m_held.removeAll(keycode);
}

bool TalkKey::type(const QString& text) {
    static const QHash<QChar, unsigned> codes = [] {
        QHash<QChar, unsigned> map;
        const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
        const unsigned starts[] = {24, 38, 52};
        for (int r = 0; r < 3; ++r)
            for (int i = 0; rows[r][i]; ++i)
                map.insert(QLatin1Char(rows[r][i]), starts[r] + unsigned(i));
        map.insert(QLatin1Char(' '), 65);
        return map;
    }();
    constexpr unsigned shift = 50;
    for (const QChar c : text)
        if (!codes.contains(c.toLower())) return false;
    for (const QChar c : text) {
        if (c.isUpper()) press(shift);
        tap(codes.value(c.toLower()));
        if (c.isUpper()) release(shift);
    }
    return true;
}

void TalkKey::click(int x, int y, int clicks) {
    auto* display = static_cast<Display*>(m_display);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    for (int i = 0; i < clicks; ++i) {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    XSync(display, False);
}

void TalkKey::wheel(int x, int y, int notches) {
    auto* display = static_cast<Display*>(m_display);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    // X reports the wheel as buttons 4 (up) and 5 (down).
    const unsigned button = notches < 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    XSync(display, False);
}

unsigned long TalkKey::activeWindow() const {
    auto* display = static_cast<Display*>(m_display);
    return cardinalProperty(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW").value_or(None);
}

qint64 TalkKey::activePid() const {
    auto* display = static_cast<Display*>(m_display);
    // The active window may be gone already (the last test's program ended before the window
    // manager moved on); Xlib's own handler would end this process for that.
    XSync(display, False);
    const auto previous = XSetErrorHandler(ignoreErrors);
    const unsigned long active = activeWindow();
    const qint64 pid =
        active == None ? 0 : qint64(cardinalProperty(display, Window(active), "_NET_WM_PID").value_or(0));
    XSync(display, False);
    XSetErrorHandler(previous);
    return pid;
}

namespace {

// The client windows the window manager lists under `list` on the root window.
QList<unsigned long> clientList(Display* display, const char* list) {
    QList<unsigned long> found;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, list, False), 0, 4096,
                           False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* windows = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            found << windows[i];
    }
    if (data) XFree(data);
    return found;
}

} // namespace

QList<unsigned long> TalkKey::windowsOf(qint64 pid) const {
    auto* display = static_cast<Display*>(m_display);
    XSync(display, False);
    const auto previous = XSetErrorHandler(ignoreErrors);
    QList<unsigned long> found;
    for (const unsigned long window : clientList(display, "_NET_CLIENT_LIST"))
        if (cardinalProperty(display, Window(window), "_NET_WM_PID") == (unsigned long)pid) found << window;
    XSync(display, False);
    XSetErrorHandler(previous);
    return found;
}

QList<unsigned long> TalkKey::stacking() const {
    auto* display = static_cast<Display*>(m_display);
    XSync(display, False);
    return clientList(display, "_NET_CLIENT_LIST_STACKING");
}

std::optional<QString> TalkKey::windowTitle(unsigned long window) const {
    auto* display = static_cast<Display*>(m_display);
    XSync(display, False);
    const auto previous = XSetErrorHandler(ignoreErrors);
    Atom type = None;
    int format = 0;
    unsigned long length = 0, after = 0;
    unsigned char* name = nullptr;
    std::optional<QString> title;
    if (XGetWindowProperty(display, Window(window), XInternAtom(display, "_NET_WM_NAME", False), 0, 1024,
                           False, AnyPropertyType, &type, &format, &length, &after, &name) == Success &&
        name)
        title = QString::fromUtf8(reinterpret_cast<const char*>(name), int(length));
    if (name) XFree(name);
    XSync(display, False);
    XSetErrorHandler(previous);
    return title;
}

QStringList TalkKey::windowTitles(qint64 pid) const {
    QStringList titles;
    for (const unsigned long window : windowsOf(pid))
        if (const std::optional<QString> title = windowTitle(window)) titles << *title;
    return titles;
}

unsigned long TalkKey::windowTitled(qint64 pid, const QString& title) const {
    for (const unsigned long window : windowsOf(pid))
        if (windowTitle(window) == title) return window;
    return 0;
}

void TalkKey::closeWindow(unsigned long window) const {
    auto* display = static_cast<Display*>(m_display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // a pager or taskbar: a direct user action
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
}

QString TalkKey::keyboardFocus() const {
    auto* display = static_cast<Display*>(m_display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None) return QStringLiteral("none");
    if (focus == PointerRoot) return QStringLiteral("the window under the pointer");
    XSync(display, False);
    const auto previous = XSetErrorHandler(ignoreErrors);
    // The focus may be on a frame or a child of the program's window: the first window up the
    // tree that names its process.
    qint64 pid = 0;
    for (Window window = focus; window != None && pid == 0;) {
        pid = qint64(cardinalProperty(display, window, "_NET_WM_PID").value_or(0));
        Window root = None, parent = None, *children = nullptr;
        unsigned int childCount = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &childCount)) break;
        if (children) XFree(children);
        window = parent == root ? None : parent;
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return QStringLiteral("window 0x%1 of process %2").arg(focus, 0, 16).arg(pid);
}

bool TalkKey::waitForActive(qint64 pid, int timeoutMs) const {
    return waitFor([&] { return activePid() == pid; }, timeoutMs);
}

std::optional<QElapsedTimer> TalkKey::dictate(RealApp& app, const QByteArray& pcm, bool realTime) {
    press();
    // The take has begun once the app records from the microphone: the stream it keeps open
    // between takes is corked, and what plays before it records is lost.
    if (!waitFor([&] { return VirtualMic::recordingStreamOf(app.pid(), std::nullopt, true).has_value(); },
                 10000)) {
        release();
        return std::nullopt;
    }
    QElapsedTimer held;
    held.start();
    auto mic = VirtualMic::defaultInput();
    mic->play(pcm, realTime ? VirtualMic::Pace::realTime : VirtualMic::Pace::burst);
    // A press shorter than a hold is a tap, which locks hands-free: the key stays down as long as
    // the speech lasts, however fast the pipe took it.
    const qint64 speechMs = pcm.size() / 32;
    waitFor([&] { return held.elapsed() >= speechMs + 100; }, int(speechMs) + 2000);
    mic->finishPlaying();
    release();
    QElapsedTimer released;
    released.start();
    return released;
}

} // namespace talvoren::testing

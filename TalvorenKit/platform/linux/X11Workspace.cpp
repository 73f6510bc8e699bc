#include "platform/linux/X11Workspace.h"

#include "platform/AppIdentity.h"
#include "platform/linux/DesktopEntries.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

namespace talvoren {

namespace {

// A window can vanish between two reads; Xlib's default handler would end the process for the
// resulting BadWindow, so reads run under a handler that only records the failure.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : m_display(display), m_previous(XSetErrorHandler(ignoreErrors)) {}
    ~ErrorTrap() {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    Display* m_display;
    int (*m_previous)(Display*, XErrorEvent*);
};

QByteArray property(Display* display, Window window, Atom name, Atom type, int& format,
                    unsigned long& count) {
    Atom actualType = None;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    format = 0;
    count = 0;
    // 64 K 32-bit units is far more than any title or id.
    if (XGetWindowProperty(display, window, name, 0, 65536, False, type, &actualType, &format, &count,
                           &remaining, &data) != Success ||
        !data)
        return {};
    if (actualType == None) {
        XFree(data);
        return {};
    }
    // Format 32 items are longs in Xlib's memory, whatever their wire size.
    const qsizetype itemSize = format == 32 ? qsizetype(sizeof(long)) : format / 8;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(count) * itemSize);
    XFree(data);
    return bytes;
}

std::optional<unsigned long> cardinal(Display* display, Window window, Atom name, Atom type) {
    int format = 0;
    unsigned long count = 0;
    const QByteArray bytes = property(display, window, name, type, format, count);
    if (format != 32 || count < 1 || bytes.size() < qsizetype(sizeof(long))) return std::nullopt;
    return *reinterpret_cast<const unsigned long*>(bytes.constData());
}

QString text(Display* display, Window window, Atom name, Atom type) {
    int format = 0;
    unsigned long count = 0;
    QByteArray bytes = property(display, window, name, type, format, count);
    if (format != 8) return {};
    return type == XA_STRING ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

QString processName(qint64 pid) {
    if (pid <= 0) return {};
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace

struct X11Workspace::Private {
    Display* display = nullptr;
    Atom activeWindow = None, wmPid = None, wmName = None, utf8 = None, gtkAppId = None,
         kdeDesktopFile = None;
    // The bits of a resource id the server leaves to the client that made it; the others name
    // the client. 0 until known.
    unsigned long resourceMask = 0;

    Display* connection() {
        if (display) return display;
        display = XOpenDisplay(nullptr);
        if (!display) return nullptr;
        activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        wmPid = XInternAtom(display, "_NET_WM_PID", False);
        wmName = XInternAtom(display, "_NET_WM_NAME", False);
        utf8 = XInternAtom(display, "UTF8_STRING", False);
        gtkAppId = XInternAtom(display, "_GTK_APPLICATION_ID", False);
        kdeDesktopFile = XInternAtom(display, "_KDE_NET_WM_DESKTOP_FILE", False);
        // The same for every client of the server; Xlib keeps it to itself.
        if (xcb_connection_t* probe = xcb_connect(DisplayString(display), nullptr)) {
            if (!xcb_connection_has_error(probe)) resourceMask = xcb_get_setup(probe)->resource_id_mask;
            xcb_disconnect(probe);
        }
        return display;
    }
};

X11Workspace::X11Workspace() : d(new Private) {}

X11Workspace::~X11Workspace() {
    if (d->display) XCloseDisplay(d->display);
    delete d;
}

X11Workspace& X11Workspace::shared() {
    static X11Workspace* workspace = new X11Workspace;
    return *workspace;
}

bool X11Workspace::isConnected() const {
    return d->connection() != nullptr;
}

bool X11Workspace::displayAnswers() {
    // One bare connection kept to the display named now, asked for one round trip: a window polls
    // this once a second, and a new client's handshake each time costs the server and this
    // process far more. A server that went away is connected to afresh once.
    static std::mutex lock;
    static xcb_connection_t* kept = nullptr;
    static QByteArray keptFor;
    const std::lock_guard guard(lock);
    const QByteArray name = qgetenv("DISPLAY");
    if (kept && keptFor == name && !xcb_connection_has_error(kept)) {
        if (xcb_get_input_focus_reply_t* reply =
                xcb_get_input_focus_reply(kept, xcb_get_input_focus(kept), nullptr)) {
            free(reply);
            return true;
        }
    }
    if (kept) xcb_disconnect(kept);
    kept = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    keptFor = name;
    if (xcb_connection_has_error(kept) == 0) return true;
    xcb_disconnect(kept);
    kept = nullptr;
    return false;
}

std::optional<X11Workspace::ActiveWindow> X11Workspace::activeWindow() const {
    Display* display = d->connection();
    if (!display) return std::nullopt;
    std::optional<unsigned long> window;
    {
        ErrorTrap trap(display);
        window = cardinal(display, DefaultRootWindow(display), d->activeWindow, XA_WINDOW);
    }
    if (!window || *window == None) return std::nullopt;
    return describe(*window);
}

std::optional<X11Workspace::ActiveWindow> X11Workspace::describe(unsigned long window) const {
    Display* display = d->connection();
    if (!display) return std::nullopt;
    ErrorTrap trap(display);
    ActiveWindow out;
    out.window = window;
    out.pid = qint64(cardinal(display, window, d->wmPid, XA_CARDINAL).value_or(0));
    out.title = text(display, window, d->wmName, d->utf8);
    if (out.title.isEmpty()) out.title = text(display, window, XA_WM_NAME, XA_STRING);
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(display, window, &hint)) {
        out.wmInstance = QString::fromLocal8Bit(hint.res_name);
        out.wmClass = QString::fromLocal8Bit(hint.res_class);
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    out.desktopId = text(display, window, d->gtkAppId, d->utf8);
    if (out.desktopId.isEmpty()) {
        // A path or an id, with or without the suffix.
        QString file = text(display, window, d->kdeDesktopFile, d->utf8);
        file = QFileInfo(file).fileName();
        if (file.endsWith(QLatin1String(".desktop"))) file.chop(8);
        out.desktopId = file;
    }
    return out;
}

QList<X11Workspace::ActiveWindow> X11Workspace::windows(bool stacking) const {
    QList<ActiveWindow> out;
    Display* display = d->connection();
    if (!display) return out;
    QByteArray ids;
    unsigned long count = 0;
    {
        ErrorTrap trap(display);
        int format = 0;
        const Atom list =
            XInternAtom(display, stacking ? "_NET_CLIENT_LIST_STACKING" : "_NET_CLIENT_LIST", False);
        ids = property(display, DefaultRootWindow(display), list, XA_WINDOW, format, count);
        if (format != 32) return out;
    }
    const auto* windows = reinterpret_cast<const unsigned long*>(ids.constData());
    for (unsigned long i = 0; i < count; ++i)
        if (auto window = describe(windows[i])) out << *window;
    return out;
}

std::optional<QRect> X11Workspace::rootGeometry() const {
    Display* display = d->connection();
    if (!display) return std::nullopt;
    const int screen = DefaultScreen(display);
    return QRect(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen));
}

RunningApplication X11Workspace::application(const ActiveWindow& window) const {
    auto entry = DesktopEntries::find(window.desktopId);
    if (!entry) entry = DesktopEntries::forWindowClass(window.wmInstance, window.wmClass);
    const QString desktopId = entry ? entry->id : window.desktopId;

    RunningApplication app;
    app.processIdentifier = window.pid;
    app.bundleIdentifier = AppIdentity::bundleIdentifier(desktopId, window.wmInstance, window.wmClass);
    app.localizedName = entry && !entry->name.isEmpty() ? entry->name
                        : !window.wmClass.isEmpty()     ? window.wmClass
                                                        : processName(window.pid);
    return app;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
    const auto window = activeWindow();
    if (!window) return std::nullopt;
    return application(*window);
}

QList<RunningApplication> X11Workspace::runningApplications() const {
    QList<RunningApplication> out;
    for (const ActiveWindow& window : windows()) {
        const RunningApplication app = application(window);
        const bool known = std::any_of(out.begin(), out.end(), [&](const RunningApplication& other) {
            return other.processIdentifier == app.processIdentifier &&
                   other.bundleIdentifier == app.bundleIdentifier;
        });
        if (!known) out << app;
    }
    return out;
}

std::optional<QString> X11Workspace::focusedWindowTitle(qint64 processIdentifier) const {
    const QList<ActiveWindow> stack = windows(true);
    for (auto it = stack.crbegin(); it != stack.crend(); ++it)
        if (it->pid == processIdentifier) return it->title;
    return std::nullopt;
}

bool X11Workspace::activate(qint64 processIdentifier) {
    Display* display = d->connection();
    if (!display) return false;
    const QList<ActiveWindow> stack = windows(true);
    const auto top = std::find_if(stack.crbegin(), stack.crend(),
                                  [&](const ActiveWindow& w) { return w.pid == processIdentifier; });
    if (top == stack.crend()) return false;
    // The request a pager sends (source 2): window managers honour it where they would refuse an
    // application's own request to steal the focus.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = top->window;
    event.xclient.message_type = d->activeWindow;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    {
        ErrorTrap trap(display);
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    XFlush(display);
    return true;
}

std::optional<QString> X11Workspace::activeWindowTitle(qint64 processIdentifier) const {
    const auto window = activeWindow();
    if (!window || window->pid != processIdentifier) return std::nullopt;
    return window->title;
}

bool X11Workspace::isWindowOf(unsigned long window, const ActiveWindow& program) const {
    if (window == 0) return false;
    Display* display = d->connection();
    if (!display) return false;
    const unsigned long client = ~d->resourceMask;
    if (d->resourceMask != 0 && program.window != 0 && (window & client) == (program.window & client))
        return true;
    if (program.pid <= 0) return false;
    ErrorTrap trap(display);
    return qint64(cardinal(display, window, d->wmPid, XA_CARDINAL).value_or(0)) == program.pid;
}

namespace Workspaces {
Workspace& system() {
    return X11Workspace::shared();
}
} // namespace Workspaces

bool X11Workspace::processRuns(qint64 processIdentifier) {
    if (processIdentifier <= 0) return true; // a window that names no process: nothing to ask
    // A process this one cannot see (a sandbox's own numbering, another machine's client) is not
    // judged: its paste is still checked for being fetched.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processIdentifier));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    // "pid (name) state ...": the name may hold spaces and parentheses, so the last ")" ends it.
    const QByteArray line = stat.read(4096);
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size()) return true;
    // Stopped (T), stopped by a tracer (t), a zombie (Z) or dead (X, x) takes no keys.
    return !QByteArrayLiteral("TtZXx").contains(line.at(close + 2));
}

} // namespace talvoren

#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace talvoren {

// A running application as the rest of the program names it: process, display name and the
// bundle identifier its built-in lists use.
struct RunningApplication {
    qint64 processIdentifier = 0;
    QString localizedName;
    QString bundleIdentifier;
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// The desktop's window manager as far as the program needs it.
//
// Contract: main thread only; reads never fail: no display, no active window or an
// unreadable one give no value.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The application owning the active window.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // The title of the active window, when it belongs to the given process.
    virtual std::optional<QString> activeWindowTitle(qint64 processIdentifier) const = 0;
    // Applications that have a window, each once, in the order their first windows appeared.
    virtual QList<RunningApplication> runningApplications() const { return {}; }
    // The title of the process's most recently raised window, active or not.
    virtual std::optional<QString> focusedWindowTitle(qint64 processIdentifier) const {
        return activeWindowTitle(processIdentifier);
    }
    // Asks the window manager to bring the process's most recently raised window to the front;
    // false when it has none (or there is no window manager to ask). The change follows later.
    virtual bool activate(qint64 /*processIdentifier*/) { return false; }
};

namespace Workspaces {
// The X11 display named by DISPLAY, opened on first use; with none every read gives no value.
Workspace& system();
} // namespace Workspaces

} // namespace talvoren

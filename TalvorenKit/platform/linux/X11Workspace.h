#pragma once

#include "platform/Workspace.h"

#include <QRect>

#include <optional>

namespace talvoren {

// The active window of the X11 display, read from the window manager's hints
// (_NET_ACTIVE_WINDOW, _NET_WM_PID, _NET_WM_NAME, WM_CLASS, application ids).
//
// Owns its own display connection, opened on first use (and retried while there is none).
// Main thread only.
class X11Workspace final : public Workspace {
public:
    struct ActiveWindow {
        unsigned long window = 0;
        qint64 pid = 0;
        QString title;
        QString wmInstance;
        QString wmClass;
        QString desktopId; // from the toolkit's application-id hints; "" when it sets none
    };

    X11Workspace();
    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    static X11Workspace& shared();

    bool isConnected() const;
    std::optional<ActiveWindow> activeWindow() const;
    // The whole root window; none without a display.
    std::optional<QRect> rootGeometry() const;

    std::optional<RunningApplication> frontmostApplication() const override;
    std::optional<QString> activeWindowTitle(qint64 processIdentifier) const override;
    QList<RunningApplication> runningApplications() const override;
    std::optional<QString> focusedWindowTitle(qint64 processIdentifier) const override;
    bool activate(qint64 processIdentifier) override;
    // Whether `window` (one another program asks the clipboard from, say) is one of `program`'s:
    // made by the same client of the display, or naming the same process.
    bool isWindowOf(unsigned long window, const ActiveWindow& program) const;
    // The managed windows, oldest first (or bottom to top of the stack).
    QList<ActiveWindow> windows(bool stacking = false) const;

    // Whether an X server answers on DISPLAY now, asked over one connection kept for this.
    static bool displayAnswers();
    // Whether the process a window names (_NET_WM_PID) can take input now: false when it is
    // stopped or a zombie. A program off the accessibility bus has no one else to ask.
    static bool processRuns(qint64 processIdentifier);

private:
    std::optional<ActiveWindow> describe(unsigned long window) const;
    RunningApplication application(const ActiveWindow& window) const;
    struct Private;
    Private* d;
};

} // namespace talvoren

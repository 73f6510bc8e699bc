#include "ui/Fronting.h"

#include <QTimer>
#include <QWidget>

namespace talvoren::Fronting {

void bringToFront(QWidget* window) {
    if (!window) return;
    window->raise();
    window->activateWindow();
    static int latest = 0;
    const int asked = ++latest;
    // A busy window manager takes its time before it hands the focus back.
    for (const int ms : {150, 500, 1200})
        QTimer::singleShot(ms, window, [window, asked] {
            if (asked != latest || !window->isVisible() || window->isActiveWindow()) return;
            window->raise();
            window->activateWindow();
        });
}

} // namespace talvoren::Fronting

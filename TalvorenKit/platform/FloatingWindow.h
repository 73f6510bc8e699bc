#pragma once

class QWidget;
class QWindow;

namespace talvoren {

// Window-system details of the floating indicator panel that Qt's flags do not cover.
namespace FloatingWindow {

// Puts a created, not yet shown native window on every workspace and out of task lists and
// window cycling. Does nothing off X11.
void prepare(QWindow* window);

// Whether a compositing manager draws translucent windows over what lies below; without one the
// clear parts of a window show as black. True off X11.
bool compositing();

// Keeps a top-level window with a clear background cut to what it draws while no compositing
// manager runs (checked each time it is shown), so no black rectangle stands around its rounded
// card; with a compositor the window stays whole and its soft edges show. The cut follows each
// resize and repaint request of the window.
void cutToDrawing(QWidget* window);

} // namespace FloatingWindow

} // namespace talvoren

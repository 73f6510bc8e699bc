#pragma once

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

} // namespace FloatingWindow

} // namespace talvoren

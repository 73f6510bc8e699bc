#pragma once

class QWindow;

namespace talvoren {

// Window-system details of the floating indicator panel that Qt's flags do not cover.
namespace FloatingWindow {

// Puts a created, not yet shown native window on every workspace and out of task lists and
// window cycling. Does nothing off X11.
void prepare(QWindow* window);

} // namespace FloatingWindow

} // namespace talvoren

#pragma once

class QWidget;

namespace talvoren::Fronting {

// Raises `window` and makes it the active one. Some window managers hand the focus straight back
// to the window that had it (the home window, once a palette or a take that asked for this one
// has gone) and leave the new one under it or unfocused, so the window is asked for again a few
// times while it is not the active one. Only the window asked for last is asked for again: it is
// the one the user wants in front. Main thread.
void bringToFront(QWidget* window);

} // namespace talvoren::Fronting

#pragma once

#include <functional>

class QWidget;

namespace talvoren::Fronting {

// Raises `window` and makes it the active one. Some window managers hand the focus straight back
// to the window that had it (the home window, once a palette or a take that asked for this one
// has gone) and leave the new one under it or unfocused, so the window is asked for again a few
// times while it is not the active one. Only the window asked for last is asked for again: it is
// the one the user wants in front. Main thread.
//
// What the user types meanwhile is meant for it: until it is the active window, keys that reach
// the app's other windows are held and then given to it. A click in another window, the window
// going, or a few seconds without it becoming active let them go where they were going.
void bringToFront(QWidget* window);

// Runs `action` on the next turn of the event loop, after what closes now has gone (a palette
// running its command). Keys typed until then are held for the window `action` brings to the
// front; when it brings none, they go where they were going.
void runThenFront(std::function<void()> action);

} // namespace talvoren::Fronting

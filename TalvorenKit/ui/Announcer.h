#pragma once

class QWidget;

namespace talvoren::Announcer {

// Has screen readers say `target` now (its name, its role, and for a plain panel its description)
// by moving the keyboard focus to it. Orca says what gains the focus, and nothing of a name or
// description that changes elsewhere, of a notification shown or of an alert window's labels;
// the toolkit has no announcement event before 6.8. `target` need not be a Tab stop: Tab goes on
// from it to the next control, and keys it leaves (Return, Escape) reach its parents. The focus
// already on `target` is heard again by no screen reader: point at another widget then.
// In a window not yet active, it is heard as the window becomes active. Main thread.
void announce(QWidget* target);

} // namespace talvoren::Announcer

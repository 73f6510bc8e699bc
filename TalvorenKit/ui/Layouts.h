#pragma once

class QLayout;

namespace talvoren {

// Empties `layout` before it is filled anew: its widgets, and those of the layouts nested in it,
// are hidden at once and deleted once control returns to the event loop (one of them may be the
// sender of the change that asked for the rebuild).
void clearLayout(QLayout* layout);

} // namespace talvoren

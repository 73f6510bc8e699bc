#pragma once

#include <QString>

namespace talvoren::Folders {

// ~/.local/share/Talvoren (XDG data home): stores, models, meetings.
QString appData();
// ~/.local/state/Talvoren/logs (XDG state home): the trace log.
QString logs();

} // namespace talvoren::Folders

#pragma once

#include <QString>

namespace talvoren::Folders {

// ~/.local/share/Talvoren (XDG data home): stores, models, meetings.
QString appData();
// ~/.local/state/Talvoren/logs (XDG state home): the trace log.
QString logs();

// The user's private folder for short-lived files (recordings on their way to an encoder or a
// recogniser): $XDG_RUNTIME_DIR/Talvoren when the session has a private runtime folder, else
// ~/.cache/Talvoren/tmp. Created on use with mode 0700; a folder that is not a real directory
// owned by the user is refused. Empty when no private folder can be had.
QString privateTemp();
// Creates the empty file `fileName` in privateTemp() with mode 0600, failing when it already
// exists. The full path, or empty on failure. The caller removes the file after use.
QString createPrivateTempFile(const QString& fileName);

} // namespace talvoren::Folders

#pragma once

#include <QString>

#include <optional>

namespace talvoren {

// Starting at login, as an XDG autostart entry (~/.config/autostart/talvoren.desktop).
namespace LoginItem {

QString path();
bool isEnabled();
// Writes or removes the entry that starts `executable`; false when that failed.
bool setEnabled(bool enabled, const QString& executable);

// Whether this launch is the login launch: the entry is enabled, and the machine or the session
// started less than 180 s ago. `sessionAge` is none when it cannot be told.
bool launchedAtLogin(bool enabled, double uptimeSeconds, std::optional<double> sessionAgeSeconds);
// The same for this process: /proc/uptime and the age of the session's oldest process.
bool launchedAtLogin();

} // namespace LoginItem
} // namespace talvoren

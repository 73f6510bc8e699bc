#pragma once

#include <optional>

namespace talvoren {

// Whether this launch is the one the login item started.
namespace LoginLaunch {

// The login item is enabled, and the machine or the session started less than 180 s ago.
// `sessionAgeSeconds` is none when it cannot be told.
bool launchedAtLogin(bool enabled, double uptimeSeconds, std::optional<double> sessionAgeSeconds);
// The same for this process: the login item, /proc/uptime and the age of the session's leader.
bool launchedAtLogin();

} // namespace LoginLaunch
} // namespace talvoren

#pragma once

#include <QByteArray>

#include <optional>

namespace talvoren {

// A quick look at the sound server: connect, count the capture sources, disconnect.
namespace PulseSourceProbe {

// The number of capture sources that are not monitors of an output; none when no server
// answers within `timeoutMs`. `server` is a PulseAudio server string; empty means the default.
// Any thread; never starts a server.
std::optional<int> microphoneSources(const QByteArray& server = {}, int timeoutMs = 500);

} // namespace PulseSourceProbe

} // namespace talvoren

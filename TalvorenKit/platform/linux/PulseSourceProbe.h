#pragma once

#include <QByteArray>

#include <optional>

namespace talvoren {

// A quick look at the sound server: the capture sources it lists. The connection to the default
// server is kept between looks; one to a named server is closed after its look.
namespace PulseSourceProbe {

// The number of capture sources that are not monitors of an output; none when no server
// answers within `timeoutMs`. `server` is a PulseAudio server string; empty means the default.
// Any thread; never starts a server.
std::optional<int> microphoneSources(const QByteArray& server = {}, int timeoutMs = 500);

} // namespace PulseSourceProbe

} // namespace talvoren

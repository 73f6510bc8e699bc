#pragma once

#include <QByteArray>

#include <optional>

namespace talvoren {

// The desktop's AT-SPI bus: the session bus names it (org.a11y.Bus), and it must answer.
namespace AccessibilityBus {

// Asks without starting the bus on demand, each step bounded by `timeoutMs`. Any thread.
bool answers(int timeoutMs = 250);

// How the program that owns `busName` on the bus answers a call within `timeoutMs`: a stopped or
// hung one is silent, while the bus itself and the readers' caches still answer. A name with no
// owner is gone: its program left the bus, which does not say that the program ended.
enum class Peer { answers, silent, gone };
Peer askPeer(const QByteArray& busName, int timeoutMs);

// Turns on the desktop's accessibility switch (org.a11y.Status IsEnabled). GTK and Qt programs
// started afterwards join the bus; Chromium and Electron programs do too, but show their pages'
// fields only when started with --force-renderer-accessibility. Whether the request went out; the
// bus sets the switch as it gets to it.
bool enable();
// The switch as the session bus holds it; none when it does not answer.
std::optional<bool> isEnabled(int timeoutMs = 250);

} // namespace AccessibilityBus

} // namespace talvoren

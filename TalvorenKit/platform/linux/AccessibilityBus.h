#pragma once

#include <optional>

namespace talvoren {

// The desktop's AT-SPI bus: the session bus names it (org.a11y.Bus), and it must answer.
namespace AccessibilityBus {

// Asks without starting the bus on demand, each step bounded by `timeoutMs`. Any thread.
bool answers(int timeoutMs = 250);

// Turns on the desktop's accessibility switch (org.a11y.Status IsEnabled), which Chromium and
// Electron applications wait for before they build their trees. Whether the bus took it.
bool enable(int timeoutMs = 250);
// The switch as the session bus holds it; none when it does not answer.
std::optional<bool> isEnabled(int timeoutMs = 250);

} // namespace AccessibilityBus

} // namespace talvoren

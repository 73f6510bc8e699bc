#pragma once

namespace talvoren {

// The desktop's AT-SPI bus: the session bus names it (org.a11y.Bus), and it must answer.
namespace AccessibilityBus {

// Asks without starting the bus on demand, each step bounded by `timeoutMs`. Any thread.
bool answers(int timeoutMs = 250);

} // namespace AccessibilityBus

} // namespace talvoren

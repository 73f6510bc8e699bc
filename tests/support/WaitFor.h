#pragma once

#include <chrono>
#include <functional>

namespace talvoren::test {

// Runs the event loop until `condition` holds or the deadline passes; true when it holds.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(20));

} // namespace talvoren::test

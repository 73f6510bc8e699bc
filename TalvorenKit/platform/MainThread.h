#pragma once

#include <functional>

namespace talvoren::MainThread {

// Runs `fn` on the application's main thread and waits for it; at once when already there or
// when there is no application. The main thread must not be waiting for the caller.
void run(const std::function<void()>& fn);

} // namespace talvoren::MainThread

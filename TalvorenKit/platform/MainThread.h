#pragma once

#include <functional>

namespace talvoren::MainThread {

// Runs `fn` on the application's main thread and waits for it; at once when already there or
// when there is no application. A call the main thread has not started when the application
// ends is dropped, so a worker still running at quit never hangs it.
void run(const std::function<void()>& fn);

} // namespace talvoren::MainThread

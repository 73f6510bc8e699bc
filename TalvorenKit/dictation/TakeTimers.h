#pragma once

#include <QtGlobal>

#include <functional>

namespace talvoren {

// The clock and the timers of a take. The dictation controller reads time and schedules its
// one-shot and repeating work only through this, so tests can drive it with a clock of their own.
//
// Contract: main thread only. A cancelled or unknown id is ignored. Callbacks run on the main
// thread, never inside schedule().
class TakeTimers {
public:
    using Id = quint64;

    virtual ~TakeTimers() = default;

    // Seconds on a monotonic clock.
    virtual double now() const = 0;
    // Runs `fire` after `seconds`, and every `seconds` after that when `repeats`.
    virtual Id schedule(double seconds, bool repeats, std::function<void()> fire) = 0;
    virtual void cancel(Id id) = 0;

    // Qt's timers on the main event loop and the steady clock.
    static TakeTimers& system();
};

} // namespace talvoren

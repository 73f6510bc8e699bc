#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace talvoren::testing {

// How many times slower this build runs our code: the sanitizer build several times.
constexpr int buildSlowdown() {
#if defined(__SANITIZE_ADDRESS__)
    return 5;
#else
    return 1;
#endif
}

// How many times longer a wait may take here and now: the build's slowdown, times how much more
// work the machine has than cores (at most four). A deadline only bounds the wait for something
// that does happen, so a generous one costs a passing test nothing.
inline int deadlineScale() {
    double load = 0;
    const int cores = std::max(1, QThread::idealThreadCount());
    const double busy = getloadavg(&load, 1) == 1 ? load / cores : 1.0;
    return buildSlowdown() * int(std::ceil(std::clamp(busy, 1.0, 4.0)));
}

// A deadline of `ms` on a quiet machine in a normal build, stretched by deadlineScale().
inline int scaled(int ms) {
    return ms * deadlineScale();
}

// Turns the event loop until `done` holds; false when the deadline passed first.
inline bool waitFor(const std::function<bool()>& done, int deadlineMs = 15000) {
    QDeadlineTimer deadline(scaled(deadlineMs));
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Until the shared thread pool has no work left and what that work posted back to this thread has
// been handled (which may have started more work); false when the deadline passed first. Runs no
// timers. Done only after a pass that handled nothing with the pool idle: work started by what the
// pass handled may finish and post its answer before the pool is looked at again.
inline bool waitForIdlePool(int deadlineMs = 15000) {
    // Counts what this thread handles, so a pass can tell it handled nothing.
    class Handled : public QObject {
    public:
        Handled() { QCoreApplication::instance()->installEventFilter(this); }
        ~Handled() override { QCoreApplication::instance()->removeEventFilter(this); }
        int count = 0;

    protected:
        bool eventFilter(QObject*, QEvent*) override {
            ++count;
            return false;
        }
    };
    QDeadlineTimer deadline(scaled(deadlineMs));
    QThreadPool* pool = QThreadPool::globalInstance();
    Handled handled;
    for (;;) {
        if (!pool->waitForDone(int(deadline.remainingTime()))) return false;
        const int before = handled.count;
        // Posted calls only: timers stay where the test's clock left them.
        QCoreApplication::sendPostedEvents();
        if (handled.count == before && pool->waitForDone(0)) return true;
        if (deadline.hasExpired()) return false;
    }
}

// Counts the emissions of one signal while it lives.
class SignalCount {
public:
    template <typename Object, typename Signal> SignalCount(Object* sender, Signal signal) {
        m_connection = QObject::connect(sender, signal, [this] { ++m_count; });
    }
    ~SignalCount() { QObject::disconnect(m_connection); }
    SignalCount(const SignalCount&) = delete;
    SignalCount& operator=(const SignalCount&) = delete;

    int count() const { return m_count; }

private:
    QMetaObject::Connection m_connection;
    int m_count = 0;
};

} // namespace talvoren::testing

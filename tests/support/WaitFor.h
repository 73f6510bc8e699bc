#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QThreadPool>

#include <functional>

namespace talvoren::testing {

// How many times longer a wait may take in this build. The sanitizer build runs our code several
// times slower, and a deadline only bounds the wait for something that does happen.
constexpr int deadlineScale() {
#if defined(__SANITIZE_ADDRESS__)
    return 5;
#else
    return 1;
#endif
}

// A deadline of `ms` in a normal build, stretched by deadlineScale().
constexpr int scaled(int ms) {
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
// timers.
inline bool waitForIdlePool(int deadlineMs = 15000) {
    QDeadlineTimer deadline(scaled(deadlineMs));
    QThreadPool* pool = QThreadPool::globalInstance();
    do {
        if (!pool->waitForDone(int(deadline.remainingTime()))) return false;
        // Posted calls only: timers stay where the test's clock left them.
        QCoreApplication::sendPostedEvents();
    } while (!pool->waitForDone(0));
    return true;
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

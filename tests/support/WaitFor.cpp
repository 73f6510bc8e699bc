#include "WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace talvoren::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const QDeadlineTimer timer(deadline);
    while (!condition()) {
        if (timer.hasExpired()) return condition();
        // Returns as soon as an event arrives; the short cap only bounds how late a condition
        // changed by another thread, without an event, is noticed.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

} // namespace talvoren::test

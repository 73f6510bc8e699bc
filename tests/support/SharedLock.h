#pragma once

#include <QDeadlineTimer>
#include <QLockFile>
#include <QThread>

namespace talvoren::testing {

// Takes a lock that test processes running in parallel share. QLockFile's own wait backs off to
// seconds between tries, leaving the resource idle long after its holder let go while the others
// queue for it; this one asks every 20 ms until the deadline.
inline bool lockPromptly(QLockFile& file, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!file.tryLock(0)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace talvoren::testing

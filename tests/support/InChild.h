#pragma once

#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>
#include <functional>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace talvoren::testing {

struct ChildRun {
    int code = -1;     // what `work` returned (98 when it threw); -1 when it died or outlived the deadline
    long peakKiB = 0;  // the child's largest resident size
    long startKiB = 0; // what it started with: the caller's resident size at the fork, which the
                       // kernel counts into the child's peak
    long grownKiB() const { return peakKiB - startKiB; }
};

// This process's resident size now.
inline long residentKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    std::fclose(status);
    return kib;
}

// Runs `work` in a forked child, after `setup` there, and waits for it until the deadline (then
// it is killed): a call that would hang or flood memory cannot take the test binary with it.
//
// The child has only the calling thread: `work` must not need the parent's other threads (a
// D-Bus connection, a running thread pool); a local server of the parent still answers it.
inline ChildRun inChild(const std::function<int()>& work, int deadlineMs = 60000,
                        const std::function<void()>& setup = {}) {
    std::fflush(nullptr);
    const long startKiB = residentKiB();
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) {
        // A thread started here gets an event dispatcher. GLib's would take GLib's own locks,
        // which a D-Bus worker thread of the parent may have held at the fork, so the child
        // takes the plain one.
        ::setenv("QT_NO_GLIB", "1", 1);
        if (setup) setup();
        int code = 98;
        // Nothing may unwind into the caller's code here: it would go on as a second copy of it.
        try {
            code = work();
        } catch (...) {
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    QDeadlineTimer deadline(scaled(deadlineMs));
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
        if (done == child) break;
        if (done < 0 || deadline.hasExpired()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return {};
        }
        QThread::msleep(5);
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss, startKiB};
}

} // namespace talvoren::testing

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

// Runs `work` in a child process whose files cannot grow past `bytes`. SIGXFSZ is ignored there,
// so a write past the limit fails with EFBIG just as one on a full disk fails with ENOSPC: no
// root and no small file system needed. Returns the child's exit code (what `work` returned),
// or -1 when it died or outlived the deadline (then it is killed).
//
// The child has only the calling thread: `work` must not need the parent's other threads (a
// D-Bus connection, a running thread pool); a local server of the parent still answers it.
inline int underFileSizeLimit(rlim_t bytes, const std::function<int()>& work, int deadlineMs = 60000) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // A thread started here gets an event dispatcher. GLib's would take GLib's own locks,
        // which a D-Bus worker thread of the parent may have held at the fork, so the child
        // takes the plain one.
        ::setenv("QT_NO_GLIB", "1", 1);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(99);
        const int code = work();
        std::fflush(nullptr);
        ::_exit(code);
    }
    QDeadlineTimer deadline(scaled(deadlineMs));
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 || deadline.hasExpired()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        QThread::msleep(5);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Inside `work`: the disk has room again.
inline bool liftFileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

} // namespace talvoren::testing

#pragma once

#include "support/InChild.h"

#include <functional>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace talvoren::testing {

// Runs `work` in a child process whose files cannot grow past `bytes`. SIGXFSZ is ignored there,
// so a write past the limit fails with EFBIG just as one on a full disk fails with ENOSPC: no
// root and no small file system needed. Returns the child's exit code (what `work` returned),
// or -1 when it died or outlived the deadline (then it is killed). The child is as inChild's.
inline int underFileSizeLimit(rlim_t bytes, const std::function<int()>& work, int deadlineMs = 60000) {
    return inChild(work, deadlineMs,
                   [bytes] {
                       ::signal(SIGXFSZ, SIG_IGN);
                       rlimit limit{};
                       ::getrlimit(RLIMIT_FSIZE, &limit);
                       limit.rlim_cur = bytes;
                       if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(99);
                   })
        .code;
}

// Inside `work`: the disk has room again.
inline bool liftFileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

} // namespace talvoren::testing

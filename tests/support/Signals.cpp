#include "support/Signals.h"

#include "support/ProcStat.h"

#include <QFile>

#include <cerrno>
#include <csignal>

#include <sys/syscall.h>
#include <unistd.h>

namespace talvoren::testing {

bool signalIf(qint64 pid, int signal, const std::function<bool(qint64)>& meant) {
    if (pid <= 0) return false;
    // By the system calls: glibc's own header for them cannot be included from C++ (2.36).
    const int process = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    // A kernel older than pidfds (5.3) gets the check and the signal apart.
    if (process < 0) return errno == ENOSYS && meant(pid) && ::kill(pid_t(pid), signal) == 0;
    // Checked once the pidfd holds the process: should the PID have gone to another since, the
    // check may read that one, but the signal goes to the process the pidfd holds, which is gone.
    const bool sent = meant(pid) && ::syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0) == 0;
    ::close(process);
    return sent;
}

bool signalChild(const QProcess& process, int signal) {
    if (process.state() == QProcess::NotRunning) return false;
    return signalIf(process.processId(), signal,
                    [](qint64 pid) { return statFields(pid).value(1).toLongLong() == ::getpid(); });
}

bool commandLineHolds(qint64 pid, const QByteArray& text) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) && file.readAll().replace('\0', ' ').contains(text);
}

} // namespace talvoren::testing

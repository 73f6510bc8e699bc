#pragma once

#include "support/WaitFor.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace talvoren::testing {

// A program run to its end, with the peak of its own memory.
struct MeasuredRun {
    bool finished = false; // it ended by itself before the deadline
    int exitCode = -1;     // -1 when a signal ended it
    qint64 peakKiB = 0;    // its VmHWM, read as it exits
    QByteArray out, err;
};

// The "VmHWM:" of a process in KiB; 0 once it is gone.
inline qint64 peakOf(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Runs `program` with `arguments` and `environment` in `folder`, killed at the deadline. The peak is
// the program's own, read from /proc at the moment it exits (it is held there, traced, until read):
// not the usage a forked parent reports, which counts the test binary it was copied from. The
// sanitizer's leak check, which traces the program itself, is off for it.
inline MeasuredRun runMeasured(const QString& program, const QStringList& arguments,
                               QProcessEnvironment environment, const QString& folder, int deadlineMs) {
    MeasuredRun result;
    QTemporaryDir outputs;
    const QByteArray outPath = outputs.filePath(QStringLiteral("out")).toLocal8Bit();
    const QByteArray errPath = outputs.filePath(QStringLiteral("err")).toLocal8Bit();
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    std::vector<QByteArray> texts{program.toLocal8Bit()};
    for (const QString& a : arguments)
        texts.push_back(a.toLocal8Bit());
    const size_t argc = texts.size();
    for (const QString& e : environment.toStringList())
        texts.push_back(e.toLocal8Bit());
    std::vector<char*> argv, envp;
    for (size_t i = 0; i < texts.size(); ++i)
        (i < argc ? argv : envp).push_back(texts[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const QByteArray where = folder.toLocal8Bit();

    const pid_t pid = ::fork();
    if (pid < 0) return result;
    if (pid == 0) {
        const int out = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(where.constData()) != 0)
            ::_exit(127);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    // Stopped at the exec; from then on held once more as it exits.
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return result;
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    QDeadlineTimer deadline(deadlineMs);
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == 0) {
            result.peakKiB = std::max(result.peakKiB, peakOf(pid));
            if (deadline.hasExpired()) {
                ::kill(pid, SIGKILL);
                // Even killed, it stops once more on its way out.
                while (::waitpid(pid, &status, 0) == pid && !WIFEXITED(status) && !WIFSIGNALED(status))
                    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
                break;
            }
            QThread::msleep(2);
            continue;
        }
        if (done != pid) break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            result.finished = true;
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        int forward = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
            result.peakKiB = std::max(result.peakKiB, peakOf(pid));
        else if (WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP)
            forward = WSTOPSIG(status);
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(qintptr(forward)));
    }
    QFile out(QString::fromLocal8Bit(outPath)), err(QString::fromLocal8Bit(errPath));
    if (out.open(QIODevice::ReadOnly)) result.out = out.readAll();
    if (err.open(QIODevice::ReadOnly)) result.err = err.readAll();
    return result;
}

} // namespace talvoren::testing

// What a process costs, read from /proc: CPU time, resident memory, and which X server draws for
// this run (the Xvfb that scripts/with-services started), so its share can be counted too.
#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QSet>

#include "support/ProcStat.h"

#include <unistd.h>

namespace talvoren::bench {

using testing::statFields;

// User plus system time in seconds, or -1 once the process is gone.
inline double cpuSeconds(qint64 pid) {
    const QList<QByteArray> fields = statFields(pid);
    if (fields.size() < 13) return -1;
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// What the children of `pid` cost: those it has waited for (cutime and cstime, [13] and [14]) and
// those still running, in seconds; -1 once the process is gone.
inline double childrenCpuSeconds(qint64 pid) {
    const QList<QByteArray> fields = statFields(pid);
    if (fields.size() < 15) return -1;
    double total = (fields.value(13).toDouble() + fields.value(14).toDouble()) / double(sysconf(_SC_CLK_TCK));
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        if (!number || child == pid) continue;
        const QList<QByteArray> its = statFields(child);
        if (its.value(1).toLongLong() != pid) continue;
        total += (its.value(11).toDouble() + its.value(12).toDouble() + its.value(13).toDouble() +
                  its.value(14).toDouble()) /
                 double(sysconf(_SC_CLK_TCK));
    }
    return total;
}

// A memory line of /proc/PID/status ("VmRSS:", "RssAnon:", …) in MB; -1 when it cannot be read.
inline double statusMB(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

inline double residentMB(qint64 pid) {
    return statusMB(pid, "VmRSS:");
}

// The Xvfb of this run: a child of one of this process's ancestors; -1 when there is none.
inline qint64 xServerPid() {
    QSet<qint64> ancestors;
    for (qint64 pid = getpid(); pid > 1;) {
        ancestors.insert(pid);
        pid = statFields(pid).value(1).toLongLong();
    }
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "Xvfb") continue;
        if (ancestors.contains(statFields(pid).value(1).toLongLong())) return pid;
    }
    return -1;
}

} // namespace talvoren::bench

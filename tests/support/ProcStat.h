#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace talvoren::testing {

// The fields of /proc/PID/stat after the command name, which may hold spaces and parentheses:
// the state is [0], the parent [1], user and system time [11] and [12]. None once it is gone.
inline QList<QByteArray> statFields(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// What the process (or, with "/proc/thread-self/io", the calling thread) has read through system
// calls so far, in bytes: from files, pipes and sockets alike. -1 when it cannot be told.
inline qint64 bytesRead(const QString& io = QStringLiteral("/proc/self/io")) {
    QFile file(io);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace talvoren::testing

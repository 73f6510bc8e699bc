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

} // namespace talvoren::testing

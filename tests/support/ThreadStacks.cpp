#include "support/ThreadStacks.h"

#include "support/ProcStat.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace talvoren::testing {

namespace {

QByteArray readProc(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// What the kernel says of each thread: enough when gdb cannot attach.
QString kernelWaits(qint64 pid) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    QString out;
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString task = tasks + QLatin1Char('/') + tid;
        const QList<QByteArray> stat = statFields(tid.toLongLong());
        out += QStringLiteral("thread %1 '%2' state %3 waits in %4\n")
                   .arg(tid, QString::fromUtf8(readProc(task + QStringLiteral("/comm"))),
                        stat.isEmpty() ? QStringLiteral("?") : QString::fromLatin1(stat.first()),
                        QString::fromUtf8(readProc(task + QStringLiteral("/wchan"))));
    }
    return out;
}

} // namespace

QString threadStacks(qint64 pid) {
    if (pid <= 0 || !QFile::exists(QStringLiteral("/proc/%1").arg(pid)))
        return QStringLiteral("(the process is gone)\n");
    QString out = kernelWaits(pid);
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty()) return out + QStringLiteral("(no gdb for the stacks)\n");
    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    // No symbol downloads, no questions: only what is on this machine, read at once.
    reader.start(gdb, {QStringLiteral("-nx"), QStringLiteral("-batch"), QStringLiteral("-iex"),
                       QStringLiteral("set debuginfod enabled off"), QStringLiteral("-ex"),
                       QStringLiteral("set pagination off"), QStringLiteral("-ex"),
                       QStringLiteral("thread apply all bt"), QStringLiteral("-p"), QString::number(pid)});
    if (!reader.waitForFinished(scaled(60000))) {
        reader.kill();
        reader.waitForFinished(scaled(5000));
        out += QStringLiteral("(gdb did not finish reading the stacks)\n");
    }
    // Only the stacks: gdb's own notes on attaching and on missing symbols say nothing of them.
    for (const QByteArray& line : reader.readAll().split('\n'))
        if (line.startsWith("Thread ") || line.startsWith('#')) out += QString::fromUtf8(line) + '\n';
    return out;
}

} // namespace talvoren::testing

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

// What the kernel says of thread `tid`: enough when gdb cannot attach.
QString kernelWait(const QString& tasks, const QString& tid) {
    const QString task = tasks + QLatin1Char('/') + tid;
    const QList<QByteArray> stat = statFields(tid.toLongLong());
    return QStringLiteral("thread %1 '%2' state %3 waits in %4\n")
        .arg(tid, QString::fromUtf8(readProc(task + QStringLiteral("/comm"))),
             stat.isEmpty() ? QStringLiteral("?") : QString::fromLatin1(stat.first()),
             QString::fromUtf8(readProc(task + QStringLiteral("/wchan"))));
}

} // namespace

ThreadReport threadReport(qint64 pid) {
    ThreadReport out;
    if (pid <= 0 || !QFile::exists(QStringLiteral("/proc/%1").arg(pid))) {
        out.main = QStringLiteral("(the process is gone)\n");
        return out;
    }
    // The main thread's id is the process's own.
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QString mainTid = QString::number(pid);
    out.main = kernelWait(tasks, mainTid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (tid != mainTid) out.others += kernelWait(tasks, tid);
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty()) {
        out.main += QStringLiteral("(no gdb for the stacks)\n");
        return out;
    }
    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    // No symbol downloads, no questions: only what is on this machine, read at once. Ascending,
    // so gdb's thread 1, the main thread, comes first.
    reader.start(gdb, {QStringLiteral("-nx"), QStringLiteral("-batch"), QStringLiteral("-iex"),
                       QStringLiteral("set debuginfod enabled off"), QStringLiteral("-ex"),
                       QStringLiteral("set pagination off"), QStringLiteral("-ex"),
                       QStringLiteral("thread apply all -ascending bt"), QStringLiteral("-p"),
                       QString::number(pid)});
    if (!reader.waitForFinished(scaled(60000))) {
        reader.kill();
        reader.waitForFinished(scaled(5000));
        out.others += QStringLiteral("(gdb did not finish reading the stacks)\n");
    }
    // Only the stacks: gdb's own notes on attaching and on missing symbols say nothing of them.
    QString* into = nullptr;
    for (const QByteArray& line : reader.readAll().split('\n')) {
        if (line.startsWith("Thread ")) into = line.startsWith("Thread 1 ") ? &out.main : &out.others;
        if (into && (line.startsWith("Thread ") || line.startsWith('#')))
            *into += QString::fromUtf8(line) + '\n';
    }
    return out;
}

QString threadStacks(qint64 pid) {
    const ThreadReport report = threadReport(pid);
    return report.main + report.others;
}

} // namespace talvoren::testing

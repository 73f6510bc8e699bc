// What a failed launch leaves to read: where a hung program's threads wait, its main thread first
// and whole, since a failure's print is cut after some lines.
#include "support/ThreadStacks.h"
#include "support/WaitFor.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

TEST(ThreadReport, TheMainThreadComesFirstAndWhole) {
    if (QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty()) GTEST_SKIP() << "no gdb";
    // A program whose main thread waits while eight others do.
    QProcess program;
    program.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, threading\n"
                        "for _ in range(8): threading.Thread(target=sys.stdin.read, daemon=True).start()\n"
                        "print('up', flush=True)\n"
                        "sys.stdin.read()\n")});
    ASSERT_TRUE(program.waitForStarted(testing::scaled(10000)));
    ASSERT_TRUE(testing::waitFor([&] { return program.canReadLine(); }, 10000));
    const qint64 pid = program.processId();
    const QString text = testing::threadStacks(pid);
    program.closeWriteChannel();
    program.waitForFinished(testing::scaled(10000));

    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("thread %1 ").arg(pid))) << text.toStdString();
    // gdb's first stack is the main thread's (its thread 1), whole before any other thread's.
    const QRegularExpression header(QStringLiteral("^Thread (\\d+) "));
    QStringList order;
    for (const QString& line : lines)
        if (const auto match = header.match(line); match.hasMatch()) order << match.captured(1);
    ASSERT_EQ(order.size(), 9) << text.toStdString();
    EXPECT_EQ(order.first(), "1") << text.toStdString();
    qsizetype mainAt = -1;
    for (qsizetype i = 0; i < lines.size() && mainAt < 0; ++i)
        if (lines[i].startsWith(QStringLiteral("Thread 1 "))) mainAt = i;
    ASSERT_GT(mainAt, 0) << text.toStdString();
    EXPECT_EQ(lines.value(mainAt + 1).left(3), "#0 ") << text.toStdString();
    // Every other thread's kernel wait comes after the main thread's stack.
    for (qsizetype i = 1; i < mainAt; ++i)
        EXPECT_FALSE(lines[i].startsWith(QStringLiteral("thread "))) << text.toStdString();
}

} // namespace
} // namespace talvoren

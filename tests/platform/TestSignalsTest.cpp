// The signals the tests send reach only the process meant. A child that has ended answers PID 0,
// which kill() takes for the whole process group, the test itself with it; a PID read from a file
// may name another program by now.
#include "support/Signals.h"
#include "support/WaitFor.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace talvoren {
namespace {

TEST(TestSignals, ReachOnlyTheProcessMeant) {
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForFinished(testing::scaled(30000)));
    // Sent to its PID as it reads now, this would end the test here.
    EXPECT_FALSE(testing::signalChild(ended, SIGTERM));

    QProcess running;
    running.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(running.waitForStarted());
    // A process that is not the program looked for, as a pid file left behind may name.
    EXPECT_FALSE(testing::signalIf(running.processId(), SIGTERM, [](qint64 pid) {
        return testing::commandLineHolds(pid, "pulseaudio -n -F");
    }));
    EXPECT_EQ(running.state(), QProcess::Running);
    EXPECT_TRUE(testing::signalIf(running.processId(), SIGSTOP,
                                  [](qint64 pid) { return testing::commandLineHolds(pid, "sleep 600"); }));
    EXPECT_TRUE(testing::signalChild(running, SIGKILL));
    ASSERT_TRUE(running.waitForFinished(testing::scaled(30000)));
    EXPECT_EQ(running.exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(testing::signalChild(running, SIGKILL));
}

} // namespace
} // namespace talvoren

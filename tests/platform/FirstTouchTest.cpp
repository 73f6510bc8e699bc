// The desktop's GLib libraries first used by several threads at once, in fresh processes: GLib
// registers each type on its first use, and two threads registering at once could each hold the
// lock the other waits for, leaving the app hung at launch for good.
#include "support/ThreadStacks.h"
#include "support/WaitFor.h"

#include <QDBusConnection>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace talvoren {
namespace {

TEST(GlibFirstTouch, LibrariesFirstUsedOnSeveralThreadsAtOnceNeverHang) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the private session bus; run the tests through scripts/with-services";
    // The race is a few instructions wide: many fresh processes, several at a time.
    constexpr int runs = 240;
    constexpr int together = 8;
    int started = 0;
    int finished = 0;
    QString hung;
    std::vector<std::unique_ptr<QProcess>> running;
    while ((started < runs || !running.empty()) && hung.isEmpty()) {
        while (started < runs && int(running.size()) < together) {
            auto& process = running.emplace_back(std::make_unique<QProcess>());
            process->setProcessChannelMode(QProcess::MergedChannels);
            process->start(QStringLiteral(TALVOREN_FIRST_TOUCH), {});
            ++started;
        }
        QProcess& oldest = *running.front();
        // A run takes a fraction of a second; one still running a minute on (stretched for load)
        // is hung.
        if (!testing::waitFor([&] { return oldest.state() == QProcess::NotRunning; }, 60000)) {
            hung = QStringLiteral("run %1 hung:\n").arg(finished + 1) +
                   testing::threadStacks(oldest.processId());
            break;
        }
        EXPECT_EQ(oldest.exitStatus(), QProcess::NormalExit) << oldest.readAll().toStdString();
        EXPECT_EQ(oldest.exitCode(), 0) << oldest.readAll().toStdString();
        running.erase(running.begin());
        ++finished;
    }
    for (auto& process : running) {
        process->kill();
        process->waitForFinished(5000);
    }
    EXPECT_TRUE(hung.isEmpty()) << hung.toStdString();
    EXPECT_EQ(finished, runs);
}

} // namespace
} // namespace talvoren

// A soak of the real app on a loaded machine: a program that closes as each take ends.
#include "DictationInApps.h"
#include "support/BusyCores.h"

#include <QFile>
#include <QProcess>

#include <csignal>
#include <memory>

namespace talvoren {
namespace {

using namespace inapps;

using Load = testing::BusyCores;

// A soak: the program dictated into closes as soon as the text is in, as the next one comes up
// for the next take. The app's reads and the program's going away meet, take after take on a
// loaded machine, and the app lives through all of them.
TEST_F(DictationInApps, ATargetClosedRightAfterEachTakeNeverCrashesTheApp) {
    if (!programExists(QStringLiteral("zenity")))
        GTEST_SKIP() << "zenity is not installed (scripts/test-packages.txt)";
    const Load load;
    std::unique_ptr<ForeignApp> previous;
    for (int take = 1; take <= 30; ++take) {
        SCOPED_TRACE(take);
        auto target = std::make_unique<ForeignApp>();
        ASSERT_TRUE(target->start(QStringLiteral("zenity"),
                                  {QStringLiteral("--entry"), QStringLiteral("--title=Entry")}));
        ASSERT_TRUE(keys->waitForActive(target->pid())) << "its window never became the active one";
        // The last take's program closes while this take begins.
        if (previous) previous->signal(SIGTERM);
        ASSERT_TRUE(dictateOnce());
        ASSERT_TRUE(app->answers(5000)) << app->output().toStdString();
        previous = std::move(target);
    }
    // The last one closes with the user's Return, which takes the text.
    keys->tap(TalkKey::returnKey);
    EXPECT_TRUE(waitFor([&] { return previous->process().state() == QProcess::NotRunning; }, 10000));
    EXPECT_TRUE(app->answers(5000)) << app->output().toStdString();
    EXPECT_FALSE(QFile::exists(crashReport(*app))) << app->output().toStdString();
}

} // namespace
} // namespace talvoren

// Soaks of the real app on a loaded machine: a program that closes as each take ends, and a take
// right after each of ten launches.
#include "DictationInApps.h"
#include "support/BusyCores.h"
#include "support/ProcStat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <memory>

namespace talvoren {
namespace {

using namespace inapps;

using Load = testing::BusyCores;

// Whether the launch's background work shows: a child process of the app, or the preview's
// cut-down model it makes there already in place under `home`.
bool madeAtLaunch(qint64 pid, const QString& home) {
    if (QFileInfo::exists(home + QStringLiteral("/.cache/Talvoren/speech/preview-en-us.lm.bin"))) return true;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (testing::statFields(entry.toLongLong()).value(1).toLongLong() == pid) return true;
    return false;
}

QString crashReport(const RealApp& real) {
    return QFileInfo(real.logFolder()).path() + QStringLiteral("/crash.txt");
}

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
        if (previous) ::kill(pid_t(previous->pid()), SIGTERM);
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

// A soak: a take a few moments after each of ten launches, the take that also loads the
// recogniser, on a loaded machine. Every one ends in an outcome the trace records.
TEST_F(DictationInApps, TheFirstTakeAfterEachLaunchLeavesATrace) {
    const Load load;
    for (int launch = 1; launch <= 10; ++launch) {
        SCOPED_TRACE(launch);
        app = std::make_unique<RealApp>(binary());
        app->answer(heard, cleaned);
        // Its window opens at the launch, as the user's does.
        app->setSetting(QStringLiteral("showInDock"), true);
        // Its sounds as they come: the start cue is the first sound it plays after the launch.
        app->setSetting(QStringLiteral("soundTheme"), QVariant());
        QString why;
        ASSERT_TRUE(app->start(&why)) << why.toStdString();
        ASSERT_TRUE(waitFor([&] { return !keys->windowTitles(app->pid()).isEmpty(); }, 30000));
        // The user speaks a few seconds later, into the app's own window, while what the launch
        // started (the preview's model made in a child process among it) is still under way.
        ASSERT_TRUE(keys->waitForActive(app->pid()));
        waitFor([&] { return madeAtLaunch(app->pid(), app->home().path()); }, 5000);
        ASSERT_TRUE(keys->dictate(*app, speech())) << "no take began\n" << app->output().toStdString();
        const QString trace = app->logFolder() + QStringLiteral("/dictations.jsonl");
        EXPECT_TRUE(waitFor([&] { return QFileInfo(trace).size() > 0; }, 30000))
            << "the take left no trace; history: " << app->history().size() << "\n"
            << app->output().toStdString();
        // The words were played while it recorded: the line is no dropped take's.
        QFile written(trace);
        EXPECT_TRUE(written.open(QIODevice::ReadOnly));
        const QByteArray lines = written.readAll();
        EXPECT_FALSE(lines.contains("\"outcome\":\"empty\""))
            << "the take's words were not heard; the trace:\n"
            << lines.toStdString() << "\n"
            << app->output().toStdString();
        EXPECT_FALSE(QFile::exists(crashReport(*app))) << app->output().toStdString();
    }
}

} // namespace
} // namespace talvoren

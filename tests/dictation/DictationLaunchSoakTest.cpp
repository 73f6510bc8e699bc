// A soak of the real app on a loaded machine: a take right after each of ten launches.
#include "DictationInApps.h"
#include "support/BusyCores.h"
#include "support/ProcStat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

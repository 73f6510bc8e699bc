// The real talvoren executable over many takes on a loaded machine, where the faults that need an
// unlucky moment show: the talk key held on the keyboard by its raw keycode, speech played into the
// virtual microphone, a provider on 127.0.0.1.
#include "support/ProbeWindow.h"
#include "support/RealApp.h"
#include "support/TestAudio.h"
#include "support/VirtualMic.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

namespace talvoren {
namespace {

using testing::ForeignApp;
using testing::RealApp;
using testing::TalkKey;
using testing::waitFor;

const QString heard = QStringLiteral("meet at noon tomorrow");
const QString cleaned = QStringLiteral("Meet at noon tomorrow.");

const QByteArray& speech() {
    static const QByteArray pcm = testing::floatsToPcm(
        testing::spoken(QStringLiteral("Meet at noon tomorrow."), QStringLiteral("en-us"), 50));
    return pcm;
}

// One busy process per core at the users' own priority, for as long as it lives: the machine as
// loaded as CI's may be, whatever else runs.
class Load {
public:
    Load() {
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            auto& spinner = m_spinners.emplace_back(std::make_unique<QProcess>());
            spinner->start(QStringLiteral("sh"),
                           {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        }
    }
    ~Load() {
        for (auto& spinner : m_spinners) {
            spinner->kill();
            spinner->waitForFinished(5000);
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_spinners;
};

class DictationSoak : public ::testing::Test {
protected:
    std::unique_ptr<testing::DesktopLock> desktop;
    std::unique_ptr<testing::ServerDefaultsLock> mic;
    std::unique_ptr<TalkKey> keys;

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !testing::VirtualMic::serverAvailable())
            GTEST_SKIP() << "needs the private desktop and sound server; run through scripts/with-services";
        desktop = std::make_unique<testing::DesktopLock>();
        ASSERT_TRUE(desktop->isLocked());
        mic = std::make_unique<testing::ServerDefaultsLock>();
        ASSERT_TRUE(mic->isLocked());
        keys = std::make_unique<TalkKey>();
        ASSERT_TRUE(keys->isOpen());
    }

    static QString crashReport(const RealApp& app) {
        return QFileInfo(app.logFolder()).path() + QStringLiteral("/crash.txt");
    }
    static qsizetype traceLines(const RealApp& app) {
        QFile trace(app.logFolder() + QStringLiteral("/dictations.jsonl"));
        if (!trace.open(QIODevice::ReadOnly)) return 0;
        return trace.readAll().count('\n');
    }
};

// The program dictated into closes as soon as the text is in, as the next one comes up for the
// next take: the app's reads and the program's going away meet, take after take, and the app
// lives through all of them.
TEST_F(DictationSoak, ATargetClosedRightAfterEachTakeNeverCrashesTheApp) {
    if (QStandardPaths::findExecutable(QStringLiteral("zenity")).isEmpty())
        GTEST_SKIP() << "zenity is not installed (scripts/test-packages.txt)";
    RealApp app(QStringLiteral(TALVOREN_BINARY_PATH));
    QString why;
    ASSERT_TRUE(app.start(&why)) << why.toStdString();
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
        app.answer(heard, cleaned);
        const qsizetype before = app.history().size();
        ASSERT_TRUE(keys->dictate(app, speech())) << "no take began\n" << app.output().toStdString();
        ASSERT_TRUE(waitFor([&] { return app.history().size() == before + 1; }, 30000))
            << "the take never reached the history\n"
            << app.output().toStdString();
        ASSERT_TRUE(app.answers(5000)) << app.output().toStdString();
        previous = std::move(target);
    }
    // The last one closes with the user's Return, which takes the text.
    keys->tap(TalkKey::returnKey);
    EXPECT_TRUE(waitFor([&] { return previous->process().state() == QProcess::NotRunning; }, 10000));
    EXPECT_TRUE(app.answers(5000)) << app.output().toStdString();
    EXPECT_FALSE(QFile::exists(crashReport(app))) << app.output().toStdString();
}

// A take a few moments after each launch, the one that also loads the recogniser, on a loaded
// machine: every one ends in an outcome the trace records.
TEST_F(DictationSoak, TheFirstTakeAfterEachLaunchLeavesATrace) {
    const Load load;
    for (int launch = 1; launch <= 10; ++launch) {
        SCOPED_TRACE(launch);
        RealApp app(QStringLiteral(TALVOREN_BINARY_PATH));
        app.answer(heard, cleaned);
        // Its window opens at the launch, as the user's does.
        app.setSetting(QStringLiteral("showInDock"), true);
        QString why;
        ASSERT_TRUE(app.start(&why)) << why.toStdString();
        ASSERT_TRUE(waitFor([&] { return !keys->windowTitles(app.pid()).isEmpty(); }, 30000));
        ASSERT_TRUE(keys->dictate(app, speech())) << "no take began\n" << app.output().toStdString();
        EXPECT_TRUE(waitFor([&] { return traceLines(app) == 1; }, 30000))
            << "the take left no trace; history: " << app.history().size() << "\n"
            << app.output().toStdString();
        EXPECT_FALSE(QFile::exists(crashReport(app))) << app.output().toStdString();
    }
}

} // namespace
} // namespace talvoren

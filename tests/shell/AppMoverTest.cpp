#include "shell/AppMover.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace talvoren;

namespace {

void write(const QString& path, const QByteArray& bytes,
           QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QFile::setPermissions(path, mode);
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The names in the user's Trash (the test process's own data folder).
QStringList trashed() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                QStringLiteral("/Trash/files"))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

constexpr QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

struct Folders {
    QTemporaryDir home;
    QString download() const { return home.filePath("Downloads/Talvoren"); }
    QString install() const { return home.filePath(".local/opt/Talvoren"); }
    QString applications() const { return home.filePath(".local/share/applications"); }
};

TEST(AppMover, offerOnlyForACopyOutsideItsPlace) {
    Folders f;
    EXPECT_EQ(AppMover::runningRoot("/home/u/Downloads/Talvoren/bin/talvoren"), "/home/u/Downloads/Talvoren");
    EXPECT_FALSE(AppMover::runningRoot("/home/u/talvoren"));
    EXPECT_TRUE(AppMover::shouldOffer(f.download(), f.install()));
    EXPECT_FALSE(AppMover::shouldOffer(f.install(), f.install()));
    EXPECT_FALSE(AppMover::shouldOffer("/work/talvoren/build/release", f.install()));
    EXPECT_FALSE(AppMover::shouldOffer("/usr", f.install()));
}

TEST(AppMover, installsThroughStagingAndSwapsWithTheOldCopy) {
    Folders f;
    write(f.download() + "/bin/talvoren", "new", executable);
    write(f.download() + "/share/notes.txt", "notes");
    AppMover::install(f.download(), f.install(), f.applications());
    EXPECT_EQ(read(f.install() + "/bin/talvoren"), "new");
    EXPECT_TRUE(QFileInfo(f.install() + "/bin/talvoren").isExecutable());
    EXPECT_EQ(read(f.install() + "/share/notes.txt"), "notes");
    const QString entry = QString::fromUtf8(read(f.applications() + "/talvoren.desktop"));
    EXPECT_TRUE(entry.contains("Exec=\"" + f.install() + "/bin/talvoren\" %u"));
    EXPECT_TRUE(entry.contains("MimeType=x-scheme-handler/talvoren;"));

    // A second install replaces the first whole, and leaves no staging folder.
    write(f.download() + "/bin/talvoren", "newer", executable);
    QFile::remove(f.download() + "/share/notes.txt");
    AppMover::install(f.download(), f.install(), f.applications());
    EXPECT_EQ(read(f.install() + "/bin/talvoren"), "newer");
    EXPECT_FALSE(QFileInfo::exists(f.install() + "/share/notes.txt"));
    EXPECT_EQ(QDir(QFileInfo(f.install()).absolutePath())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Talvoren"});
}

TEST(AppMover, aFailedCopyLeavesTheInstalledAppAsItWas) {
    Folders f;
    write(f.install() + "/bin/talvoren", "installed", executable);
    write(f.download() + "/bin/talvoren", "new", executable);
    write(f.download() + "/share/a.txt", "copied before the failure");
    // Nothing in a build is a pipe: the copy stops there.
    ASSERT_EQ(mkfifo(QFile::encodeName(f.download() + "/zz-pipe").constData(), 0600), 0);
    EXPECT_THROW(AppMover::install(f.download(), f.install(), f.applications()), std::runtime_error);
    EXPECT_EQ(read(f.install() + "/bin/talvoren"), "installed");
    EXPECT_EQ(QDir(QFileInfo(f.install()).absolutePath())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Talvoren"});
}

TEST(AppMover, runningCopiesAreAskedAndWaitedForNeverKilled) {
    struct Case {
        const char* name;
        bool answer;
        bool copyQuits;
        QStringList log;
        bool installed;
    };
    const QList<Case> cases{
        {"not now", false, true, {"ask"}, false},
        {"copy quits", true, true, {"ask", "quit others", "wait 5000", "launch", "quit"}, true},
        {"copy stays", true, false, {"ask", "quit others", "wait 5000", "failed"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders f;
        write(f.download() + "/bin/talvoren", "new", executable);
        QStringList log;
        bool running = true;
        AppMover::Host host;
        host.ask = [&] {
            log << "ask";
            return c.answer;
        };
        host.failed = [&] { log << "failed"; };
        host.runningCopies = [&] { return running ? QList<qint64>{4242} : QList<qint64>(); };
        host.askToQuit = [&](const QList<qint64>& pids) {
            EXPECT_EQ(pids, QList<qint64>{4242});
            log << "quit others";
            if (c.copyQuits) running = false;
        };
        host.waitFor = [&](const std::function<bool()>& done, int ms) {
            log << QStringLiteral("wait %1").arg(ms);
            return done();
        };
        host.launch = [&](const QString& program, const QStringList&) {
            EXPECT_EQ(program, f.install() + "/bin/talvoren");
            log << "launch";
            return true;
        };
        host.quit = [&] { log << "quit"; };
        const QStringList trashedBefore = trashed();
        AppMover::moveIfNeeded(f.download() + "/bin/talvoren", f.install(), f.applications(), host);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(QFileInfo::exists(f.install() + "/bin/talvoren"), c.installed);
        // Once installed, the downloaded copy is in the Trash, where the user can restore it.
        EXPECT_EQ(QFileInfo::exists(f.download()), !c.installed);
        EXPECT_EQ(trashed().size(), trashedBefore.size() + (c.installed ? 1 : 0));
    }
}

TEST(AppMover, copiesOnRemovableMediaStay) {
    const struct {
        const char* root;
        bool kept;
    } cases[] = {{"/media/ana/USB/Talvoren", true},
                 {"/run/media/ana/USB/Talvoren", true},
                 {"/mnt/share/Talvoren", true},
                 {"/home/ana/Downloads/Talvoren", false},
                 {"/tmp/mediaplayer/Talvoren", false}};
    for (const auto& c : cases)
        EXPECT_EQ(AppMover::keepsSource(QString::fromUtf8(c.root)), c.kept) << c.root;
}

// Waiting for another copy to quit leaves the event loop running: windows repaint, timers fire.
TEST(AppMover, waitingForOtherCopiesKeepsTheEventLoopRunning) {
    bool served = false;
    QTimer::singleShot(50, [&] { served = true; });
    EXPECT_TRUE(AppMover::waitWithoutBlocking([&] { return served; }, 5000));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(AppMover::waitWithoutBlocking([] { return false; }, 300));
    EXPECT_LT(timer.elapsed(), 3000);
}

} // namespace

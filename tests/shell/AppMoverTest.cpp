/*
 * Tests the move of an unpacked release into its install folder, on real files in temporary homes.
 * The tests that move files lay down a release with the helpers here, call AppMover, then compare
 * the folders and the Trash with what they held before. moveIfNeeded is given a Host of lambdas
 * that answer its question, play the running copies and take the launch and quit calls, so no
 * dialog opens and the app is not started. The Trash outlives a single test, so its entries are
 * counted from a list taken just before the call. The last test checks the login and menu entries
 * and decodes their Exec lines.
 */
#include "shell/AppMover.h"

#include "platform/LoginItem.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace talvoren;

namespace {

// Returns nothing because ASSERT_TRUE can only be used in a void function; a failed open ends this
// helper, not the test that called it.
void write(const QString& path, const QByteArray& bytes,
           QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // Set after the write, so that an overwritten file gets the requested mode too and the umask
    // has no say in it.
    QFile::setPermissions(path, mode);
}

// A file that cannot be opened reads as empty, so comparing with non-empty bytes also proves that
// the file exists.
QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The names in the user's Trash (the test process's own data folder).
QStringList trashed() {
    // A Trash folder that does not exist yet gives an empty list. Hidden names are not listed.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                QStringLiteral("/Trash/files"))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

constexpr QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// The paths are only computed; nothing exists below the home until a test writes there. The home
// and all in it are deleted when the struct goes out of scope, so each test or table row that
// makes its own starts from an empty one.
struct Folders {
    QTemporaryDir home;
    QString download() const { return home.filePath("Downloads/Talvoren"); }
    QString install() const { return home.filePath(".local/opt/Talvoren"); }
    QString applications() const { return home.filePath(".local/share/applications"); }
};

// An unpacked release, as its archive holds it.
void release(const QString& root, const QByteArray& app = "new") {
    // `app` stands for the program's bytes, so a test can tell by reading the file which copy
    // ended up in a place.
    write(root + "/bin/talvoren", app, executable);
    write(root + "/VERSION", "0.34.1\n");
}

// Every file below `root` with its bytes, links as their targets.
QMap<QString, QByteArray> filesBelow(const QString& root) {
    QMap<QString, QByteArray> out;
    // Hidden is needed to enter folders such as .local, and System to list pipes and links whose
    // target is gone. Folders are not listed themselves, so an empty one leaves no trace in the
    // map, and linked folders are not entered.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative to `root`, for example ".local/opt/Talvoren/VERSION", so maps taken
        // before and after a move can be compared directly.
        out.insert(QDir(root).relativeFilePath(path),
                   it.fileInfo().isSymLink() ? it.fileInfo().symLinkTarget().toUtf8() : read(path));
    }
    return out;
}

TEST(AppMover, offerOnlyForAnUnpackedReleaseOutsideItsPlace) {
    Folders f;
    release(f.download());
    // The root is the program's path without its /bin/talvoren ending. A program that is not in a
    // bin folder, as on the next line, has no root.
    EXPECT_EQ(AppMover::runningRoot("/home/u/Downloads/Talvoren/bin/talvoren"), "/home/u/Downloads/Talvoren");
    EXPECT_FALSE(AppMover::runningRoot("/home/u/talvoren"));
    EXPECT_TRUE(AppMover::shouldOffer(f.download(), f.install()));
    // A complete release is put in the install place first, so the refusal below comes from source
    // and target being the same folder and not from a folder that fails the release check.
    release(f.install());
    EXPECT_FALSE(AppMover::shouldOffer(f.install(), f.install()));
    EXPECT_FALSE(AppMover::shouldOffer("/work/talvoren/build/release", f.install()));
    EXPECT_FALSE(AppMover::shouldOffer("/usr", f.install()));
    // Anything else at the top, or a part of the release that is a link, and it is not a release.
    const struct {
        // Each row makes one change to a fresh, valid release, so that change alone explains the
        // refusal.
        const char* name;
        std::function<void(const QString&)> change;
    } notReleases[] = {
        {"a file beside", [](const QString& r) { write(r + "/notes.txt", "mine"); }},
        {"a hidden file beside", [](const QString& r) { write(r + "/.bashrc", "mine"); }},
        {"a folder beside", [](const QString& r) { QDir().mkpath(r + "/share"); }},
        {"no VERSION", [](const QString& r) { QFile::remove(r + "/VERSION"); }},
        {"VERSION a link",
         [](const QString& r) {
             // The real file has to go first, since QFile::link does not replace an existing name.
             QFile::remove(r + "/VERSION");
             QFile::link("/etc/hostname", r + "/VERSION");
         }},
        {"no bin/talvoren", [](const QString& r) { QFile::remove(r + "/bin/talvoren"); }},
        {"a file of the user's in bin",
         [](const QString& r) { write(r + "/bin/backup.sh", "mine", executable); }},
        {"a hidden file in bin", [](const QString& r) { write(r + "/bin/.history", "mine"); }},
        {"a folder in bin", [](const QString& r) { QDir().mkpath(r + "/bin/lib"); }},
        {"bin/talvoren a link",
         [](const QString& r) {
             QFile::remove(r + "/bin/talvoren");
             // The target is itself an executable, so a check that followed the link would find a
             // program there.
             QFile::link("/bin/true", r + "/bin/talvoren");
         }},
    };
    for (const auto& c : notReleases) {
        SCOPED_TRACE(c.name);
        // New folders for each row, so that the changes do not add up.
        Folders g;
        release(g.download());
        c.change(g.download());
        EXPECT_FALSE(AppMover::isRelease(g.download()));
        EXPECT_FALSE(AppMover::shouldOffer(g.download(), g.install()));
    }
}

TEST(AppMover, installsTheReleaseAndTrashesTheOldCopy) {
    Folders f;
    release(f.download());
    // install copies and registers without asking anything, and does not put the source in the
    // Trash; that step belongs to moveIfNeeded.
    AppMover::install(f.download(), f.install(), f.applications());
    EXPECT_EQ(read(f.install() + "/bin/talvoren"), "new");
    EXPECT_TRUE(QFileInfo(f.install() + "/bin/talvoren").isExecutable());
    EXPECT_EQ(read(f.install() + "/VERSION"), "0.34.1\n");
    const QString entry = QString::fromUtf8(read(f.applications() + "/talvoren.desktop"));
    // The quotes keep a path with spaces in one argument, and %u is where the desktop puts the
    // link being opened. The MimeType line below is what makes the app a handler for talvoren:
    // links.
    EXPECT_TRUE(entry.contains("Exec=\"" + f.install() + "/bin/talvoren\" %u"));
    EXPECT_TRUE(entry.contains("MimeType=x-scheme-handler/talvoren;"));

    // A second install puts the first in the Trash whole, and leaves no staging folder.
    write(f.install() + "/bin/extra", "old");
    release(f.download(), "newer");
    // Taken after the first install, so the one new entry expected below can only come from the
    // second.
    const QStringList trashedBefore = trashed();
    AppMover::install(f.download(), f.install(), f.applications());
    EXPECT_EQ(read(f.install() + "/bin/talvoren"), "newer");
    EXPECT_FALSE(QFileInfo::exists(f.install() + "/bin/extra"));
    EXPECT_EQ(trashed().size(), trashedBefore.size() + 1);
    // Hidden entries are listed too, so a staging folder left behind would show even if its name
    // began with a dot.
    EXPECT_EQ(QDir(QFileInfo(f.install()).absolutePath())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Talvoren"});
}

TEST(AppMover, aFailedCopyLeavesTheInstalledAppAsItWas) {
    Folders f;
    release(f.install(), "installed");
    release(f.download());
    // In name order a.txt comes before zz-pipe, so a copy that goes by name has already written
    // something when it meets the pipe.
    write(f.download() + "/bin/a.txt", "copied before the failure");
    // Nothing in a release is a pipe: the copy stops there.
    ASSERT_EQ(mkfifo(QFile::encodeName(f.download() + "/bin/zz-pipe").constData(), 0600), 0);
    const QStringList trashedBefore = trashed();
    // install is called directly because moveIfNeeded would never offer this folder: its bin holds
    // two entries that are not the release's.
    EXPECT_THROW(AppMover::install(f.download(), f.install(), f.applications()), std::runtime_error);
    EXPECT_EQ(read(f.install() + "/bin/talvoren"), "installed");
    EXPECT_EQ(trashed(), trashedBefore);
    // The half-made copy must be gone as well, with the installed folder alone beside no
    // leftovers.
    EXPECT_EQ(QDir(QFileInfo(f.install()).absolutePath())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Talvoren"});
}

// A copy in a folder that also holds the user's files is never offered the move; only an
// unpacked release goes to the Trash, and every other file stays where it was.
TEST(AppMover, theUsersOtherFilesStayWhereTheyWere) {
    // An empty root is the home folder itself, so the program lies in ~/bin beside the user's
    // backup.sh. With ".local" it lies beside .local/bin/tool, and with "Downloads" the VERSION
    // lies beside report.pdf and the archive. Only the last row has a folder to itself.
    const struct {
        const char* name;
        const char* root; // below the home folder
        bool withVersion;
        bool offered;
    } cases[] = {
        {"~/bin", "", false, false},
        {"~/bin with a VERSION in the home folder", "", true, false},
        {"~/.local/bin", ".local", false, false},
        {"~/Downloads/bin", "Downloads", true, false},
        {"an unpacked release in Downloads", "Downloads/Talvoren", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        const QString root = home.filePath(c.root);
        const QString install = home.filePath(".local/opt/Talvoren");
        write(root + "/bin/talvoren", "app", executable);
        if (c.withVersion) write(root + "/VERSION", "0.34.1\n");
        // The user's own files around it.
        write(home.filePath("Documents/plan.txt"), "plan");
        write(home.filePath(".bashrc"), "alias ll='ls -l'");
        write(home.filePath("bin/backup.sh"), "#!/bin/sh\n", executable);
        write(home.filePath(".local/share/notes/todo.md"), "todo");
        write(home.filePath(".local/bin/tool"), "tool", executable);
        write(home.filePath("Downloads/report.pdf"), "%PDF");
        write(home.filePath("Downloads/Talvoren-0.34.1.tar.gz"), "archive");
        // Taken once all files are written and before the move, so any later difference is the
        // move's doing.
        QMap<QString, QByteArray> before = filesBelow(home.path());
        bool asked = false;
        AppMover::Host host;
        // The assignment yields true, so this both notes the question and accepts it. An offer
        // made in the wrong case would therefore really move files and show up in the comparison
        // below.
        host.ask = [&](const QStringList&) { return asked = true; };
        host.failed = [] { ADD_FAILURE() << "failed"; };
        host.runningCopies = [] { return QList<qint64>(); };
        host.askToQuit = [](const QList<qint64>&) {};
        // Checks the condition once instead of waiting, which is enough here because no copy is
        // reported as running.
        host.waitFor = [](const std::function<bool()>& done, int) { return done(); };
        host.launch = [](const QString&, const QStringList&) { return true; };
        host.quit = [] {};
        AppMover::moveIfNeeded(root + "/bin/talvoren", install, home.filePath(".local/share/applications"),
                               host);
        EXPECT_EQ(asked, c.offered);
        QMap<QString, QByteArray> after = filesBelow(home.path());
        if (c.offered) {
            // The release left, and is installed; nothing else moved.
            const QString release = QDir(home.path()).relativeFilePath(root);
            // take removes each expected new file from the map while checking it, so what is left
            // must equal the old files without the release. A file that was not installed gives
            // empty bytes and fails here.
            EXPECT_EQ(after.take(".local/opt/Talvoren/bin/talvoren"), "app");
            EXPECT_EQ(after.take(".local/opt/Talvoren/VERSION"), "0.34.1\n");
            EXPECT_TRUE(after.take(".local/share/applications/talvoren.desktop").contains("Exec="));
            // Removed without a check: remove does nothing when the key is not there.
            after.remove(".local/share/icons/hicolor/scalable/apps/talvoren.svg");
            // The desktop's own index of who opens which links, written by its tool for our entry:
            // it is the install's registration, not a file of the user's that moved.
            const QByteArray index = after.take(".local/share/applications/mimeinfo.cache");
            // The index is only demanded where the tool that writes it is installed; take above
            // accepts its absence.
            if (!QStandardPaths::findExecutable("update-desktop-database").isEmpty()) {
                EXPECT_TRUE(index.contains("x-scheme-handler/talvoren=talvoren.desktop")) << index.constData();
            }
            before.remove(release + "/bin/talvoren");
            before.remove(release + "/VERSION");
            // Needs its own check, because an emptied folder would not appear in the map.
            EXPECT_FALSE(QFileInfo::exists(root));
        }
        // For rows without an offer nothing was taken out of either map, so the whole home must be
        // unchanged. Comparing the paths first makes a failure name the files; the next line
        // compares their bytes.
        EXPECT_EQ(after.keys(), before.keys());
        EXPECT_EQ(after, before);
    }
}

// A release unpacked among the user's files (its bin/ and VERSION in the home folder) is looked at
// at every launch: the user's folders are named without being opened, so the home folder is never
// walked.
TEST(AppMover, theUsersFoldersBesideAReleaseAreNamedNotWalked) {
    Folders f;
    const QString root = f.home.filePath("unpacked");
    release(root);
    write(root + "/Documents/letters/june.txt", "mine");
    write(root + "/bin/tools/run.sh", "mine", executable);
    // Non-blocking, so that the read below returns at once when no event is waiting instead of
    // hanging the test.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watches are set after the files are written, so the test's own work raises no event. bin
    // itself is not watched, since it has to be listed for bin/tools to be found.
    for (const char* folder : {"/Documents", "/Documents/letters", "/bin/tools"})
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(root + folder).constData(), IN_OPEN), 0);

    EXPECT_FALSE(AppMover::shouldOffer(root, f.install()));
    // Entries are given relative to the root, and a folder stands for all it holds: letters and
    // june.txt are not named. VERSION and bin/talvoren belong to the release and are left out.
    EXPECT_EQ(AppMover::foreignEntries(root), (QStringList{"Documents", "bin/tools"}));

    char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    // No event queued makes the read fail with -1; a positive size would mean that at least one
    // watched folder was opened.
    EXPECT_EQ(got, -1) << "a folder of the user's was opened";
    ::close(watch);
}

// An installed copy still goes to the Trash whole when a newer release moves in, but whatever it
// holds that is not the release's own is named in the offer first.
TEST(AppMover, theOfferNamesTheUsersFilesInTheInstalledCopy) {
    Folders f;
    release(f.download());
    release(f.install(), "installed");
    write(f.install() + "/bin/backup.sh", "mine", executable);
    write(f.install() + "/notes.txt", "mine");
    write(f.install() + "/share/a/b.txt", "mine");
    // share/a/b.txt is reported only as its top folder "share", while a file in bin is named with
    // its path.
    const QStringList named{"bin/backup.sh", "notes.txt", "share"};
    EXPECT_EQ(AppMover::foreignEntries(f.install()), named);
    QStringList asked;
    AppMover::Host host;
    host.ask = [&](const QStringList& alsoTrashed) {
        asked = alsoTrashed;
        return true;
    };
    host.failed = [] { ADD_FAILURE() << "failed"; };
    host.runningCopies = [] { return QList<qint64>(); };
    host.askToQuit = [](const QList<qint64>&) {};
    host.waitFor = [](const std::function<bool()>& done, int) { return done(); };
    host.launch = [](const QString&, const QStringList&) { return true; };
    host.quit = [] {};
    const QStringList trashedBefore = trashed();
    AppMover::moveIfNeeded(f.download() + "/bin/talvoren", f.install(), f.applications(), host);
    EXPECT_EQ(asked, named);
    EXPECT_EQ(read(f.install() + "/bin/talvoren"), "new");
    // Empty because the old copy was replaced whole, so none of the three entries was carried
    // over.
    EXPECT_EQ(AppMover::foreignEntries(f.install()), QStringList());
    EXPECT_EQ(trashed().size(), trashedBefore.size() + 2) << "the installed copy and the download";

    // Only the endings are compared, which leaves the wording before them free. Up to five names
    // are spelled out: of the seven in the last row, a to e are named and the other 7 - 5 = 2 are
    // counted.
    const struct {
        QStringList alsoTrashed;
        QString ending;
    } texts[] = {
        {{}, "This copy goes to the Trash."},
        {named,
         "This copy goes to the Trash. The copy installed there goes to the Trash too, with what else it "
         "holds: \u201Cbin/backup.sh\u201D, \u201Cnotes.txt\u201D, \u201Cshare\u201D."},
        {{"a", "b", "c", "d", "e", "f", "g"},
         "holds: \u201Ca\u201D, \u201Cb\u201D, \u201Cc\u201D, \u201Cd\u201D, \u201Ce\u201D and 2 more."},
    };
    for (const auto& t : texts)
        EXPECT_TRUE(AppMover::offerText(t.alsoTrashed).endsWith(t.ending))
            << AppMover::offerText(t.alsoTrashed).toStdString();
}

TEST(AppMover, runningCopiesAreAskedAndWaitedForNeverKilled) {
    struct Case {
        const char* name;
        bool answer;
        bool copyQuits;
        QStringList log;
        bool installed;
    };
    // Each log is the exact sequence of Host calls. A refusal stops everything after "ask", and a
    // copy that stays leads to "failed" with no launch, no quit and nothing installed.
    const QList<Case> cases{
        {"not now", false, true, {"ask"}, false},
        {"copy quits", true, true, {"ask", "quit others", "wait 5000", "launch", "quit"}, true},
        {"copy stays", true, false, {"ask", "quit others", "wait 5000", "failed"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders f;
        release(f.download());
        QStringList log;
        // Shared by the lambdas: askToQuit clears it when the copy is to quit, and runningCopies
        // then reports none. That is how done() turns true in one row and stays false in the
        // other.
        bool running = true;
        AppMover::Host host;
        host.ask = [&](const QStringList& alsoTrashed) {
            EXPECT_TRUE(alsoTrashed.isEmpty());
            log << "ask";
            return c.answer;
        };
        host.failed = [&] { log << "failed"; };
        // The number is only a marker to follow from here into askToQuit; no process is looked up.
        host.runningCopies = [&] { return running ? QList<qint64>{4242} : QList<qint64>(); };
        host.askToQuit = [&](const QList<qint64>& pids) {
            EXPECT_EQ(pids, QList<qint64>{4242});
            log << "quit others";
            if (c.copyQuits) running = false;
        };
        host.waitFor = [&](const std::function<bool()>& done, int ms) {
            // Logs the time limit and asks done() once, so the row where the copy stays does not
            // really wait five seconds.
            log << QStringLiteral("wait %1").arg(ms);
            return done();
        };
        host.launch = [&](const QString& program, const QStringList&) {
            // The installed program must be started, not the one in the download folder that is
            // about to go.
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
        // One entry at most, since nothing was installed before and only the download can go to
        // the Trash.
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
    // The timer can fire only if the wait handles events. If it blocked, `served` would stay false
    // and the call would give up after 5000 ms and return false.
    QTimer::singleShot(50, [&] { served = true; });
    EXPECT_TRUE(AppMover::waitWithoutBlocking([&] { return served; }, 5000));
    QElapsedTimer timer;
    timer.start();
    // The condition never holds, so this returns false once 300 ms are over; the bound below is
    // wide to allow for a slow machine.
    EXPECT_FALSE(AppMover::waitWithoutBlocking([] { return false; }, 300));
    EXPECT_LT(timer.elapsed(), 3000);
}

} // namespace

namespace {

// What a desktop reads back from an Exec line's first word (the string value's escapes, then the
// quoting's, then %%), or none when the word is not one quoted argument.
std::optional<QString> execProgramOf(const QString& entry) {
    QString line;
    // If there were several Exec lines, the last would win; with none, `line` stays empty and the
    // result is none.
    for (const QString& l : entry.split(QLatin1Char('\n')))
        if (l.startsWith(QLatin1String("Exec="))) line = l.mid(5);
    QString value;
    // First pass, the escapes of a string value: a doubled backslash becomes one and \s a space,
    // while a backslash before anything else is kept for the second pass. A dollar sign in a path
    // is thus stored with two backslashes before it, has one after this pass and none after the
    // next.
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == QLatin1Char('\\') && i + 1 < line.size()) {
            const QChar next = line[i + 1];
            if (next == QLatin1Char('\\') || next == QLatin1Char('s')) {
                value += next == QLatin1Char('s') ? QChar(' ') : next;
                // Skips the character just decoded, so the second backslash of a pair does not
                // start another escape.
                ++i;
                continue;
            }
        }
        value += line[i];
    }
    if (!value.startsWith(QLatin1Char('"'))) return std::nullopt;
    QString program;
    // Second pass, starting after the opening quote. Inside quotes a backslash only escapes the
    // four characters listed below.
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\') && i + 1 < value.size() &&
            QStringLiteral("\"`$\\").contains(value[i + 1])) {
            program += value[++i];
        } else if (c == QLatin1Char('"')) {
            // The closing quote must end the word: only the end of the line or a space may follow,
            // as before %u.
            const QString rest = value.mid(i + 1);
            if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(' '))) return std::nullopt;
            return program;
        } else if (c == QLatin1Char('%')) {
            // A percent sign of the path has to be doubled, so "100% mine" is stored as "100%%
            // mine". A single one would be a field code that the desktop replaces, so the word
            // does not count as a plain path.
            if (i + 1 >= value.size() || value[i + 1] != QLatin1Char('%')) return std::nullopt;
            program += value[++i];
        } else {
            program += c;
        }
    }
    // Reached when the text ends without a closing quote.
    return std::nullopt;
}

} // namespace

// The login entry and the menu entry name the program the same way, and the desktop's own
// checker takes both for any folder the user keeps it in.
TEST(DesktopEntries, BothEntriesNameAnyProgramPathWhole) {
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validate.isEmpty()) << "desktop-file-validate is missing (scripts/setup --tests)";
    // After a plain path come a percent sign with a space, text that looks like field codes, and
    // the four characters that need a backslash inside quotes.
    const QStringList programs{
        "/home/ana/.local/opt/Talvoren/bin/talvoren",
        "/home/ana/100% mine/Talvoren/bin/talvoren",
        "/home/ana/My Apps/%u %f/talvoren",
        "/home/ana/quote\"dollar$back`tick\\slash/talvoren",
    };
    QTemporaryDir folder;
    for (const QString& program : programs) {
        SCOPED_TRACE(program.toStdString());
        const QString autostartFolder = folder.filePath("autostart");
        AutostartEntry login(autostartFolder, program);
        // The text of the login entry is read from the file this writes, so the test cannot go on
        // without it.
        ASSERT_TRUE(login.setEnabled(true));
        const struct {
            const char* name;
            QString text;
        } entries[] = {
            {"login", QString::fromUtf8(read(login.path()))},
            {"menu", AppMover::desktopEntry(program, "talvoren")},
        };
        for (const auto& e : entries) {
            SCOPED_TRACE(e.name);
            // Both entries are written to the same file in turn, so the checker sees them under
            // the same name.
            const QString path = folder.filePath(QStringLiteral("talvoren.desktop"));
            write(path, e.text.toUtf8());
            QProcess check;
            // Merges standard error into the output, so `said` holds the checker's messages
            // whichever stream they came on.
            check.setProcessChannelMode(QProcess::MergedChannels);
            check.start(validate, {path});
            ASSERT_TRUE(check.waitForFinished(30000));
            const QString said = QString::fromUtf8(check.readAll());
            EXPECT_EQ(check.exitCode(), 0) << said.toStdString();
            EXPECT_FALSE(said.contains(QLatin1String("error"))) << said.toStdString();
            // The round trip: decoding the Exec line must give back the very path that went in.
            EXPECT_EQ(execProgramOf(e.text), program) << e.text.toStdString();
        }
    }
}

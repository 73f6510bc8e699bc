#include "platform/Folders.h"

#include "support/FileMode.h"
#include "support/FileSizeLimit.h"
#include "support/NotFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <functional>

namespace talvoren {
namespace {

using testing::modeOf;

// Sets an environment variable for one scope.
class EnvVar {
public:
    EnvVar(const char* name, const QByteArray& value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~EnvVar() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

TEST(PrivateTemp, PrivateFolderAndFilesOutsideTheSharedTmp) {
    QTemporaryDir runtime;
    ASSERT_TRUE(
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QTemporaryDir loose;
    ASSERT_TRUE(QFile::setPermissions(loose.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                        QFile::ReadOther | QFile::ExeOther));
    const QString cache = QDir::homePath() + QStringLiteral("/.cache/Talvoren/tmp");
    struct Case {
        const char* name;
        QByteArray runtimeDir; // empty: unset
        QString expected;
    };
    const Case cases[] = {
        {"the session's runtime folder", runtime.path().toLocal8Bit(),
         runtime.path() + QStringLiteral("/Talvoren")},
        {"no runtime folder", {}, cache},
        {"a runtime folder others can enter", loose.path().toLocal8Bit(), cache},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvVar env("XDG_RUNTIME_DIR", c.runtimeDir);
        if (c.runtimeDir.isEmpty()) qunsetenv("XDG_RUNTIME_DIR");
        const QString dir = Folders::privateTemp();
        EXPECT_EQ(dir, c.expected);
        EXPECT_FALSE(dir.startsWith(QStringLiteral("/tmp/talvoren")));
        EXPECT_EQ(modeOf(dir), mode_t(0700));
        const QString file = Folders::createPrivateTempFile(QStringLiteral("talvoren-a.m4a"));
        ASSERT_EQ(file, dir + QStringLiteral("/%1/talvoren-a.m4a").arg(::getpid()));
        EXPECT_EQ(modeOf(file), mode_t(0600));
        EXPECT_EQ(modeOf(QFileInfo(file).path()), mode_t(0700));
        // Never opens a file that is already there, whoever made it.
        EXPECT_TRUE(Folders::createPrivateTempFile(QStringLiteral("talvoren-a.m4a")).isEmpty());
        QFile::remove(file);
    }
}

TEST(PrivateTemp, TightensItsFolderAndRefusesALink) {
    QTemporaryDir runtime;
    ASSERT_TRUE(
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EnvVar env("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString dir = runtime.path() + QStringLiteral("/Talvoren");

    ASSERT_TRUE(QDir().mkdir(dir));
    ::chmod(QFile::encodeName(dir).constData(), 0777);
    EXPECT_EQ(Folders::privateTemp(), dir);
    EXPECT_EQ(modeOf(dir), mode_t(0700));

    // A link planted in place of the folder would send our files elsewhere.
    ASSERT_TRUE(QDir(dir).removeRecursively());
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir));
    EXPECT_NE(Folders::privateTemp(), dir);
    EXPECT_TRUE(Folders::createPrivateTempFile(QStringLiteral("x")).startsWith(QDir::homePath()));
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());

    EXPECT_TRUE(Folders::createPrivateTempFile(QStringLiteral("../escape")).isEmpty());
}

TEST(PrivateFiles, StoresAre0600In0700Folders) {
    QTemporaryDir root;
    // An earlier version left a loose folder and file behind; both are tightened on use.
    const QString dir = root.path() + QStringLiteral("/a/Talvoren");
    ASSERT_TRUE(QDir().mkpath(dir));
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    const QString path = dir + QStringLiteral("/history.json");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    ::chmod(QFile::encodeName(path).constData(), 0644);
    EXPECT_TRUE(Folders::makeFilePrivate(path));
    EXPECT_EQ(modeOf(path), mode_t(0600));

    ::umask(022);
    QString error;
    ASSERT_TRUE(Folders::writePrivateFile(path, "new words", &error)) << error.toStdString();
    EXPECT_EQ(modeOf(dir), mode_t(0700));
    EXPECT_EQ(modeOf(path), mode_t(0600));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("new words"));

    // A new folder deep below is created with private leaves.
    const QString fresh = root.path() + QStringLiteral("/b/c/Meetings/x/notes.md");
    ASSERT_TRUE(Folders::writePrivateFile(fresh, "n"));
    EXPECT_EQ(modeOf(root.path() + QStringLiteral("/b/c/Meetings/x")), mode_t(0700));
    EXPECT_EQ(modeOf(fresh), mode_t(0600));
    EXPECT_TRUE(Folders::makeFilePrivate(root.path() + QStringLiteral("/missing")));
}

TEST(PrivateFiles, FilesSavedWhereTheUserChoseAre0600AndLeaveTheFolderAlone) {
    QTemporaryDir root;
    // The user's own Documents folder, shared on purpose, with an older export left loose.
    const QString documents = root.path() + QStringLiteral("/Documents");
    ASSERT_TRUE(QDir().mkpath(documents));
    ::chmod(QFile::encodeName(documents).constData(), 0755);
    const QString older = documents + QStringLiteral("/notes.md");
    {
        QFile old(older);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    ::chmod(QFile::encodeName(older).constData(), 0644);
    ::umask(022);
    for (const QString& path : {older, documents + QStringLiteral("/take.wav")}) {
        QString error;
        ASSERT_TRUE(Folders::writeOwnFile(path, "words", &error)) << error.toStdString();
        EXPECT_EQ(modeOf(path), mode_t(0600)) << path.toStdString();
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("words"));
    }
    EXPECT_EQ(modeOf(documents), mode_t(0755));

    QString error;
    EXPECT_FALSE(Folders::writeOwnFile(root.path() + QStringLiteral("/missing/x.md"), "x", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("/missing/x.md"))) << error.toStdString();
}

TEST(PrivateFiles, RefusesLinkedFoldersAndReportsFailures) {
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    const QString linked = root.path() + QStringLiteral("/linked");
    ASSERT_TRUE(QFile::link(elsewhere.path(), linked));
    QString error;
    EXPECT_FALSE(Folders::writePrivateFile(linked + QStringLiteral("/f.json"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());

    // A folder in the way of the file: the write fails and says so.
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/d/f.json")));
    error.clear();
    EXPECT_FALSE(Folders::writePrivateFile(root.path() + QStringLiteral("/d/f.json"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace talvoren

namespace talvoren {
namespace {

TEST(SmallFile, OnlyARegularFileBelowTheLimitIsRead) {
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString small = write(QStringLiteral("small"), "hello");
    const QString exact = write(QStringLiteral("exact"), QByteArray(10, 'x'));
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QFile::link(small, dir.filePath(QStringLiteral("link")));
    using Status = Folders::SmallFile::Status;
    const struct {
        QString path;
        Status status;
    } cases[] = {
        {small, Status::ok},
        {dir.filePath(QStringLiteral("link")), Status::ok},
        {exact, Status::tooLarge},
        {pipe, Status::notRegular}, // never blocks waiting for a writer
        {dir.path(), Status::notRegular},
        {dir.filePath(QStringLiteral("missing")), Status::missing},
    };
    for (const auto& c : cases) {
        const auto read = Folders::readSmallFile(c.path, 10);
        EXPECT_EQ(read.status, c.status) << c.path.toStdString();
        EXPECT_EQ(read.message.isEmpty(), c.status == Status::ok || c.status == Status::missing);
    }
    EXPECT_EQ(Folders::readSmallFile(small, 10).data, QByteArray("hello"));

    // Where others write, a link is never read through, whether or not what it names exists.
    QFile::link(dir.filePath(QStringLiteral("not-yet")), dir.filePath(QStringLiteral("dangling")));
    for (const char* name : {"link", "dangling"}) {
        const auto read =
            Folders::readSmallFile(dir.filePath(QLatin1String(name)), 10, Folders::Links::refuse);
        EXPECT_EQ(read.status, Status::notRegular) << name;
        EXPECT_TRUE(read.data.isEmpty());
    }
    EXPECT_EQ(Folders::readSmallFile(small, 10, Folders::Links::refuse).status, Status::ok);
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A full disk shows as a short write or an error somewhere between the first write and the close;
// a file-size limit gives the same in a child process without root.
TEST(SafeWrites, AWriteThatCannotLandLeavesTheOldBytesAndSaysWhy) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.json"));
    const QByteArray old(300, 'o');
    ASSERT_TRUE(Folders::writeOwnFile(path, old));
    const struct {
        const char* name;
        rlim_t limit;
        qsizetype size;
        bool lands;
    } cases[] = {
        {"far past the limit", 1024, 64 * 1024, false},
        {"one byte past it", 4096, 4097, false},
        {"inside one buffer", 100, 200, false},
        {"exactly the limit", 4096, 4096, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray fresh(c.size, 'n');
        const int code = testing::underFileSizeLimit(c.limit, [&] {
            QString error;
            const bool written = Folders::writeOwnFile(path, fresh, &error);
            if (written) return error.isEmpty() ? 0 : 3;
            return error.contains(path) && error.contains(QStringLiteral("File too large")) ? 1 : 2;
        });
        EXPECT_EQ(code, c.lands ? 0 : 1);
        EXPECT_EQ(bytesOf(path), c.lands ? fresh : old);
        // Nothing is left beside it.
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("history.json")});
        EXPECT_EQ(modeOf(path), mode_t(0600));
        if (c.lands) {
            ASSERT_TRUE(Folders::writeOwnFile(path, old));
        }
    }
}

// A store's writer takes the same ceiling its reader gives readSmallFile: what fits is written and
// read back whole, what would not be read back is never written, the old file left as it was.
TEST(SafeWrites, NothingIsWrittenThatItsReaderWouldRefuse) {
    QTemporaryDir dir;
    const qint64 limit = 64 * 1024;
    const QByteArray old(300, 'o');
    const struct {
        const char* name;
        qsizetype size;
        bool lands;
    } cases[] = {
        {"well inside", 1000, true},
        {"one byte below the ceiling", limit - 1, true},
        {"at the ceiling", limit, false},
        {"far past it", 4 * limit, false},
    };
    using Writer = bool (*)(const QString&, const QByteArray&, qint64, QString*);
    const std::pair<const char*, Writer> writers[] = {{"private store", &Folders::writePrivateFile},
                                                      {"the user's folder", &Folders::writeOwnFile}};
    for (const auto& [writerName, write] : writers)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(writerName) + ", " + c.name);
            const QString path = dir.filePath(QStringLiteral("store/history.json"));
            ASSERT_TRUE(Folders::writePrivateFile(path, old));
            const QByteArray fresh(c.size, 'n');
            QString error;
            errno = 0;
            EXPECT_EQ(write(path, fresh, limit, &error), c.lands);
            const Folders::SmallFile back = Folders::readSmallFile(path, limit);
            ASSERT_EQ(back.status, Folders::SmallFile::Status::ok);
            EXPECT_EQ(back.data, c.lands ? fresh : old);
            if (!c.lands) {
                EXPECT_EQ(errno, EFBIG);
                EXPECT_TRUE(error.startsWith(QStringLiteral("Couldn't save ") + path +
                                             QStringLiteral(": it would "
                                                            "be larger")))
                    << error.toStdString();
            }
            EXPECT_EQ(entries(dir.filePath(QStringLiteral("store"))),
                      QStringList{QStringLiteral("history.json")});
        }
}

// A file of the app's own (the synced file in a shared folder) is replaced whole, a link planted
// there too: nobody named that link, and writing through it would write where it points.
TEST(SafeWrites, ALinkAtTheAppsOwnFileIsReplacedNeverWrittenThrough) {
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString path = dir.filePath(QStringLiteral("Talvoren Shared.json"));
    const QString outside = elsewhere.filePath(QStringLiteral("planted.json"));
    ASSERT_TRUE(QFile::link(outside, path));
    ASSERT_TRUE(Folders::replaceOwnFile(path, "words"));
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(bytesOf(path), QByteArray("words"));
    EXPECT_EQ(modeOf(path), mode_t(0600));

    // A mode of another program's file is kept as given.
    ASSERT_TRUE(Folders::replaceFile(path, "theirs", 0644));
    EXPECT_EQ(modeOf(path), mode_t(0644));
}

// A path the user names may be a link they made: a symbolic link stays and the file it names is
// written (made where it names none yet), a file of several names is written in place so that each
// keeps it, a loop of links is refused with the reason; a mode looser than asked is tightened.
TEST(SafeWrites, ANamedLinkIsWrittenThroughAndStaysALink) {
    QTemporaryDir dir;
    const auto at = [&](const char* name) { return dir.filePath(QLatin1String(name)); };
    const auto plain = [&](const char* name, const QByteArray& bytes, mode_t mode) {
        QFile f(at(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ::chmod(QFile::encodeName(at(name)).constData(), mode);
    };
    const auto ino = [&](const char* name) {
        struct stat st {};
        ::stat(QFile::encodeName(at(name)).constData(), &st);
        return st.st_ino;
    };

    plain("target.md", "old notes, longer than the new ones", 0644);
    ASSERT_TRUE(QFile::link(at("target.md"), at("link.md")));
    ASSERT_TRUE(QFile::link(QStringLiteral("link.md"), at("chain.md"))) << "a relative link to a link";
    ASSERT_TRUE(Folders::writeOwnFile(at("chain.md"), "new"));
    EXPECT_TRUE(QFileInfo(at("chain.md")).isSymLink());
    EXPECT_TRUE(QFileInfo(at("link.md")).isSymLink());
    EXPECT_EQ(bytesOf(at("target.md")), QByteArray("new"));
    EXPECT_EQ(modeOf(at("target.md")), mode_t(0600)) << "the user's words are theirs alone";

    ASSERT_TRUE(QFile::link(at("not yet.md"), at("dangling.md")));
    ASSERT_TRUE(Folders::writeNamedFile(at("dangling.md"), "made", 0644));
    EXPECT_TRUE(QFileInfo(at("dangling.md")).isSymLink());
    EXPECT_EQ(bytesOf(at("not yet.md")), QByteArray("made"));

    plain("pair-a.png", "old picture, longer than the new one", 0640);
    ASSERT_EQ(::link(QFile::encodeName(at("pair-a.png")).constData(),
                     QFile::encodeName(at("pair-b.png")).constData()),
              0);
    const ino_t pair = ino("pair-a.png");
    ASSERT_TRUE(Folders::writeNamedFile(at("pair-b.png"), "new picture", 0644));
    EXPECT_EQ(ino("pair-a.png"), pair);
    EXPECT_EQ(ino("pair-b.png"), pair);
    EXPECT_EQ(bytesOf(at("pair-a.png")), QByteArray("new picture"));
    EXPECT_EQ(modeOf(at("pair-a.png")), mode_t(0640)) << "a tighter mode stays as the user set it";
    // On a full disk a file of several names keeps every byte.
    const int code = testing::underFileSizeLimit(
        16, [&] { return Folders::writeNamedFile(at("pair-a.png"), QByteArray(4096, 'x'), 0644) ? 1 : 0; });
    EXPECT_EQ(code, 0) << "the write past the disk's room was said to have landed";
    EXPECT_EQ(bytesOf(at("pair-b.png")), QByteArray("new picture"));

    ASSERT_TRUE(QFile::link(at("loop-b"), at("loop-a")));
    ASSERT_TRUE(QFile::link(at("loop-a"), at("loop-b")));
    QString why;
    EXPECT_FALSE(Folders::writeNamedFile(at("loop-a"), "x", 0644, &why));
    EXPECT_TRUE(why.startsWith(QStringLiteral("Couldn't save ") + at("loop-a") + QStringLiteral(": ")))
        << why.toStdString();
    EXPECT_TRUE(QFileInfo(at("loop-a")).isSymLink());
}

// A path the user names takes a file, or a new one: what stands there and is no file (a pipe, a
// device, a socket, a folder, or a link to one) is refused with the reason and left as it was, by
// every writer of the class.
TEST(SafeWrites, ANamedPathTakesOnlyAFile) {
    QTemporaryDir dir;
    const std::function<bool(const QString&, QString*)> writers[] = {
        [](const QString& path, QString* why) { return Folders::writeOwnFile(path, "words", why); },
        [](const QString& path, QString* why) { return Folders::writeNamedFile(path, "picture", 0644, why); },
        [](const QString& path, QString* why) { return Folders::canWriteNamedFile(path, why); },
    };
    for (const testing::NotAFile& kind : testing::notFiles) {
        SCOPED_TRACE(kind.name);
        const QString path = dir.filePath(QString::fromLatin1(kind.name).replace(u' ', u'-'));
        const testing::Planted planted(path, kind.type);
        ASSERT_TRUE(planted.made());
        const QString link = path + QStringLiteral("-link");
        ASSERT_TRUE(QFile::link(path, link));
        for (const QString& named : {path, link})
            for (const auto& write : writers) {
                SCOPED_TRACE(named.toStdString());
                QString why;
                EXPECT_FALSE(write(named, &why));
                EXPECT_EQ(why, QStringLiteral("Couldn't save %1: it isn't a regular file").arg(named));
                EXPECT_TRUE(planted.intact());
                EXPECT_TRUE(QFileInfo(link).isSymLink());
            }
    }
    // Nothing was left beside them on the way.
    EXPECT_EQ(QDir(dir.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                  .size(),
              2 * qsizetype(std::size(testing::notFiles)));

    // A file, or nothing yet, takes the write.
    const QString fresh = dir.filePath(QStringLiteral("fresh.png"));
    ASSERT_TRUE(Folders::writeNamedFile(fresh, "new", 0644));
    EXPECT_EQ(modeOf(fresh), mode_t(0644));
    ASSERT_TRUE(Folders::writeOwnFile(fresh, "again"));
    EXPECT_EQ(bytesOf(fresh), QByteArray("again"));
    EXPECT_EQ(modeOf(fresh), mode_t(0600));
}

// A run killed while a recording was on its way to a recogniser leaves it in its own folder; the
// next launch removes it, and leaves what live runs are using.
TEST(PrivateTemp, WhatAKilledRunLeftGoesAtTheNextLaunch) {
    const QString mine = Folders::createPrivateTempFile(QStringLiteral("talvoren-mine.m4a"));
    ASSERT_FALSE(mine.isEmpty());
    const QString loose = Folders::privateTemp() + QStringLiteral("/talvoren-0F3A.wav");
    ASSERT_TRUE(Folders::writeOwnFile(loose, "voice"));
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const QString left = Folders::createPrivateTempFile(QStringLiteral("talvoren-left.m4a"));
        ::_exit(!left.isEmpty() && Folders::writeOwnFile(left, "voice") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QString left = Folders::privateTemp() + QStringLiteral("/%1/talvoren-left.m4a").arg(child);
    ASSERT_TRUE(QFileInfo::exists(left));

    Folders::removeLeftoverTemp();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(left).path()));
    EXPECT_FALSE(QFileInfo::exists(loose));
    EXPECT_TRUE(QFileInfo::exists(mine));
    QFile::remove(mine);
}

// What a write cut off by a crash left beside its file goes at the next launch; files of others,
// writes under way and, in a folder others own, temporary files not of our names stay.
TEST(PrivateTemp, WritesCutOffByACrashAreSweptWhereTheyCanBe) {
    QTemporaryDir dir;
    const auto make = [&](const QString& name, bool old) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write("half");
        file.close();
        if (old) {
            const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 120, 0}};
            ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
        }
        return path;
    };
    struct Case {
        const char* name;
        bool old;
        QStringList names; // the folder's own files, or none for a folder of ours
        bool gone;
    };
    const QList<Case> cases{
        {".history.json.Ab12Cd", true, {}, true},
        {".meeting.json.x9Y8z7", true, {}, true},
        {".Talvoren.conf.0123456789abcdef0123456789abcdef", true, {}, true},
        {".history.json.Ab12Cd", false, {}, false}, // being written right now
        {"history.json", true, {}, false},
        {".notes.txt", true, {}, false},
        {".history.json.Ab12C", true, {}, false},
        {".Talvoren Shared.json.Qw3rTy", true, {"Talvoren Shared.json"}, true},
        {".their-notes.md.Qw3rTy", true, {"Talvoren Shared.json"}, false},
        {".claude_desktop_config.json.Zx8cVb", true, {"claude_desktop_config.json"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = make(QString::fromUtf8(c.name), c.old);
        Folders::removeLeftoverWrites(dir.path(), c.names);
        EXPECT_EQ(!QFileInfo::exists(path), c.gone);
        QFile::remove(path);
    }

    // A write held up for minutes (a slow disk) is still its writer's.
    const QString held = make(QStringLiteral(".voices.json.Hh0ld1"), true);
    const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    Folders::removeLeftoverWrites(dir.path());
    EXPECT_TRUE(QFileInfo::exists(held));
    ::close(fd);
    Folders::removeLeftoverWrites(dir.path());
    EXPECT_FALSE(QFileInfo::exists(held));

    // A link of that name is never followed nor taken for ours.
    const QString target = make(QStringLiteral("target.json"), true);
    const QString link = dir.filePath(QStringLiteral(".history.json.L1nk00"));
    ASSERT_TRUE(QFile::link(target, link));
    Folders::removeLeftoverWrites(dir.path());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(bytesOf(target), QByteArray("half"));
}

// The data folder holds the user's words and voice however it came to be made first.
TEST(PrivateFiles, EveryFolderFromTheDataFolderDownIsPrivate) {
    const QString data = Folders::appData();
    QDir(data).removeRecursively();
    ::umask(022);
    ASSERT_TRUE(Folders::ensurePrivateDir(data + QStringLiteral("/Meetings/demo-hiring")));
    for (const QString& folder :
         {data, data + QStringLiteral("/Meetings"), data + QStringLiteral("/Meetings/demo-hiring")})
        EXPECT_EQ(modeOf(folder), mode_t(0700)) << folder.toStdString();
    ::chmod(QFile::encodeName(data).constData(), 0755);
    ASSERT_TRUE(Folders::writePrivateFile(data + QStringLiteral("/Meetings/x/meeting.json"), "{}"));
    EXPECT_EQ(modeOf(data), mode_t(0700));
}

// Whatever the umask, every folder the app makes is the user's alone; one that was there stays
// as it was.
TEST(PrivateFiles, EveryFolderTheAppMakesIs0700) {
    QTemporaryDir root;
    const QString r = root.path();
    ASSERT_TRUE(QDir().mkpath(r + QStringLiteral("/there")));
    ::chmod(QFile::encodeName(r + QStringLiteral("/there")).constData(), 0755);
    const mode_t old = ::umask(022);
    struct Case {
        const char* name;
        std::function<bool()> make;
        QStringList made;
    };
    const QList<Case> cases{
        {"the cache's short-lived folder without a runtime folder",
         [&] {
             EnvVar cache("XDG_CACHE_HOME", QFile::encodeName(r + QStringLiteral("/cache")));
             EnvVar runtime("XDG_RUNTIME_DIR", {});
             qunsetenv("XDG_RUNTIME_DIR");
             return !Folders::privateTemp().isEmpty();
         },
         {"/cache", "/cache/Talvoren", "/cache/Talvoren/tmp"}},
        {"a private folder outside the data folder",
         [&] { return Folders::ensurePrivateDir(r + QStringLiteral("/there/models/en")); },
         {"/there/models", "/there/models/en"}},
        {"a folder the user named",
         [&] { return Folders::makePath(r + QStringLiteral("/out/renders")); },
         {"/out", "/out/renders"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make());
        for (const QString& folder : c.made)
            EXPECT_EQ(modeOf(r + folder), mode_t(0700)) << folder.toStdString();
    }
    EXPECT_EQ(modeOf(r + QStringLiteral("/there")), mode_t(0755));
    // A file in the way is not a folder.
    QFile file(r + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(Folders::makePath(r + QStringLiteral("/file/below")));
    ::umask(old);
}

} // namespace
} // namespace talvoren

#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvoren::Folders {

namespace {

// A real directory (not a link) owned by us that nobody else can enter. A folder of ours with
// looser bits is tightened; one owned by someone else is never trusted.
bool makePrivate(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) return false;
    return true;
}

bool isPrivateDir(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0;
}

} // namespace

bool makePath(const QString& path) {
    if (path.isEmpty()) return false;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The folders that are missing, outermost first; the ones there already stay as they are.
    QStringList missing;
    for (QString at = clean; at != QLatin1String("/"); at = QFileInfo(at).absolutePath()) {
        struct stat st {};
        if (::stat(QFile::encodeName(at).constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
            break;
        }
        if (errno != ENOENT) return false;
        missing.prepend(at);
    }
    for (const QString& folder : missing)
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) return false;
    return QFileInfo(clean).isDir();
}

QString appData() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Talvoren");
}

QString logs() {
    // Qt 6.4 has no state location of its own.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Talvoren/logs");
}

QString privateTemp() {
    // The shared /tmp is never used: other users could watch, replace or pre-create our files there.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateDir(runtime)) {
        const QString dir = runtime + QStringLiteral("/Talvoren");
        if (makePrivate(dir)) return dir;
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) return {};
    const QString parent = cache + QStringLiteral("/Talvoren");
    if (!makePath(parent)) return {};
    const QString dir = parent + QStringLiteral("/tmp");
    return makePrivate(dir) ? dir : QString();
}

QString createPrivateTempFile(const QString& fileName) {
    const QString temp = privateTemp();
    if (temp.isEmpty() || fileName.isEmpty() || fileName.contains(QLatin1Char('/'))) return {};
    // In a folder named after this process, so what a killed process leaves is known as left.
    const QString dir = temp + QLatin1Char('/') + QString::number(::getpid());
    if (!makePrivate(dir)) return {};
    const QString path = dir + QLatin1Char('/') + fileName;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    ::close(fd);
    return path;
}

void removeLeftoverTemp() {
    const QString temp = privateTemp();
    if (temp.isEmpty()) return;
    const QDir dir(temp);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        if (!number || pid <= 0 || pid == ::getpid()) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        QDir(dir.filePath(name)).removeRecursively();
    }
    // Earlier versions kept their recordings loose in the folder.
    for (const QString& name : dir.entryList({QStringLiteral("talvoren-*")}, QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
}

namespace {

bool isAlnum(QChar c) {
    return c.unicode() < 0x80 && c.isLetterOrNumber();
}

// ".<name>.XXXXXX" as replaceFile makes it (the name cut at 32), or ".<name>.<32 hex>" as the
// settings staged theirs.
bool isLeftoverName(const QString& entry, const QStringList& names) {
    if (!entry.startsWith(QLatin1Char('.'))) return false;
    const qsizetype dot = entry.lastIndexOf(QLatin1Char('.'));
    if (dot <= 1) return false;
    const QString tail = entry.mid(dot + 1);
    const QString name = entry.mid(1, dot - 1);
    const bool random = tail.size() == 6 && std::all_of(tail.begin(), tail.end(), isAlnum);
    const bool staged = tail.size() == 32 && std::all_of(tail.begin(), tail.end(), [](QChar c) {
                            return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
                        });
    if (!random && !staged) return false;
    if (names.isEmpty()) return true;
    return std::any_of(names.begin(), names.end(), [&](const QString& n) { return n.left(32) == name; });
}

} // namespace

void removeLeftoverWrites(const QString& folder, const QStringList& names, int minimumAgeSeconds) {
    const QDir dir(folder);
    const QStringList entries =
        dir.entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System);
    const timespec now = [] {
        timespec t{};
        ::clock_gettime(CLOCK_REALTIME, &t);
        return t;
    }();
    for (const QString& entry : entries) {
        if (!isLeftoverName(entry, names)) continue;
        const QByteArray path = QFile::encodeName(dir.filePath(entry));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // A writer holds its file locked until the rename; a recent one may not have locked it yet.
        const bool left = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                          (minimumAgeSeconds <= 0 || now.tv_sec - st.st_mtim.tv_sec > minimumAgeSeconds) &&
                          ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (left) ::unlink(path.constData());
        ::close(fd);
    }
}

bool ensurePrivateDir(const QString& path) {
    if (path.isEmpty()) return false;
    // Our own data folder and every folder below it are private, however deep the first one made.
    const QString data = appData();
    if (path.startsWith(data + QLatin1Char('/'))) {
        if (!ensurePrivateDir(data)) return false;
        QString at = data;
        for (const QString& part : path.mid(data.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            at += QLatin1Char('/') + part;
            if (!makePrivate(at)) return false;
        }
        return true;
    }
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !makePath(parent)) return false;
    return makePrivate(path);
}

bool writePrivateFile(const QString& path, const QByteArray& data, QString* error) {
    const QString dir = QFileInfo(path).absolutePath();
    if (!ensurePrivateDir(dir)) {
        if (error) *error = QStringLiteral("Couldn't create the folder %1.").arg(dir);
        return false;
    }
    return replaceOwnFile(path, data, error);
}

bool canWriteNamedFile(const QString& path, QString* error) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode)) return true;
    if (error) *error = QStringLiteral("Couldn't save %1: it isn't a regular file").arg(path);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
}

std::optional<QString> linkTarget(const QString& path) {
    QString at = path;
    for (int hops = 0; hops <= 40; ++hops) {
        const QByteArray native = QFile::encodeName(at);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        QByteArray next(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(native.constData(), next.data(), size_t(next.size()));
        if (length < 0 || length >= next.size()) {
            if (length >= 0) errno = ENAMETOOLONG;
            return std::nullopt;
        }
        next.truncate(length);
        const QString named = QFile::decodeName(next);
        at = named.startsWith(QLatin1Char('/')) ? named
                                                : QFileInfo(at).absolutePath() + QLatin1Char('/') + named;
    }
    errno = ELOOP;
    return std::nullopt;
}

namespace {

// Writes `data` into the file at `path` itself, which other names share.
bool writeInPlace(const QString& path, const QByteArray& data, mode_t mode, QString* error) {
    const auto fail = [&](int code) {
        if (error)
            *error =
                QStringLiteral("Couldn't save %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
        errno = code;
        return false;
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    const auto abandon = [&](int code) {
        ::close(fd);
        return fail(code);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return abandon(errno);
    if (!S_ISREG(st.st_mode)) return abandon(EINVAL);
    if ((st.st_mode & 07777 & ~mode) != 0 && ::fchmod(fd, st.st_mode & 07777 & mode) != 0)
        return abandon(errno);
    // Grown to its new size first: a full disk or a file-size limit refuses that, before any
    // byte of the old file changes.
    if (data.size() > st.st_size && ::fallocate(fd, 0, 0, off_t(data.size())) != 0) {
        if (errno != EOPNOTSUPP && errno != ENOSYS) return abandon(errno);
        if (::ftruncate(fd, off_t(data.size())) != 0) return abandon(errno);
    }
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.constData() + done, size_t(data.size() - done), off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return abandon(errno);
        if (n == 0) return abandon(ENOSPC);
        done += n;
    }
    if (::ftruncate(fd, off_t(data.size())) != 0 || ::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) return fail(errno);
    return true;
}

} // namespace

bool writeNamedFile(const QString& path, const QByteArray& data, mode_t mode, QString* error) {
    if (!canWriteNamedFile(path, error)) return false;
    // The file the user named is the one a link leads to; the link stays theirs.
    const std::optional<QString> target = linkTarget(path);
    if (!target) {
        const int code = errno;
        if (error)
            *error =
                QStringLiteral("Couldn't save %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
        errno = code;
        return false;
    }
    struct stat st {};
    const bool shared =
        ::lstat(QFile::encodeName(*target).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
    const bool written =
        shared ? writeInPlace(*target, data, mode, error) : replaceFile(*target, data, mode, error);
    // Said with the name the user gave.
    if (!written && error && *target != path) error->replace(*target, path);
    return written;
}

bool writeOwnFile(const QString& path, const QByteArray& data, QString* error) {
    return writeNamedFile(path, data, 0600, error);
}

bool replaceOwnFile(const QString& path, const QByteArray& data, QString* error) {
    return canWriteNamedFile(path, error) && replaceFile(path, data, 0600, error);
}

bool fitsReader(const QString& path, const QByteArray& data, qint64 readLimit, QString* error) {
    if (qint64(data.size()) < readLimit) return true;
    if (error)
        *error = QStringLiteral("Couldn't save %1: it would be larger than Talvoren reads back (%2 MB).")
                     .arg(path)
                     .arg(readLimit / (1024 * 1024));
    errno = EFBIG;
    return false;
}

bool writePrivateFile(const QString& path, const QByteArray& data, qint64 readLimit, QString* error) {
    return fitsReader(path, data, readLimit, error) && writePrivateFile(path, data, error);
}

bool writeOwnFile(const QString& path, const QByteArray& data, qint64 readLimit, QString* error) {
    return fitsReader(path, data, readLimit, error) && writeOwnFile(path, data, error);
}

bool replaceFile(const QString& path, const QByteArray& data, mode_t mode, QString* error) {
    const QFileInfo info(path);
    const QString why = QStringLiteral("Couldn't save %1: %2");
    const auto fail = [&](int code) {
        if (error) *error = why.arg(path, QString::fromLocal8Bit(std::strerror(code)));
        errno = code;
        return false;
    };
    if (info.fileName().isEmpty()) return fail(EISDIR);
    // Beside the file, so the rename stays on one file system; a short hidden name that cannot
    // pass the file-name limit. O_EXCL never opens through a link someone planted.
    QByteArray temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                        info.fileName().left(32) + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail(errno);
    // Held until the file is in place, so a sweep at another launch knows it is being written.
    ::flock(fd, LOCK_EX);
    const auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temp.constData());
        return fail(code);
    };
    // The mode is set before any byte lands, so the data is never readable by others.
    if (::fchmod(fd, mode) != 0) return abandon(errno);
    // Every write is checked: a full disk or a file-size limit shows as a short write or an
    // error here, never as a shorter file taking the old one's place.
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return abandon(errno);
        if (n == 0) return abandon(ENOSPC);
        done += n;
    }
    // Some file systems only find out about a full disk when the data goes out.
    if (::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return fail(code);
    }
    // A link at the path is replaced, never written through.
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return fail(code);
    }
    // The new name itself reaches the disk too; a folder that refuses this changes nothing.
    const int folder =
        ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool makeFilePrivate(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 0077) == 0) return true;
    return ::chmod(native.constData(), st.st_mode & 0700) == 0;
}

SmallFile readSmallFile(const QString& path, qint64 maxBytes, Links links) {
    SmallFile out;
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        if (errno == ELOOP && links == Links::refuse) {
            out.status = SmallFile::Status::notRegular;
            out.message = QStringLiteral("“%1” isn't a regular file.").arg(path);
        } else if (errno != ENOENT) {
            out.status = SmallFile::Status::unreadable;
            out.message = QString::fromLocal8Bit(std::strerror(errno));
        }
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.status = SmallFile::Status::notRegular;
        out.message = QStringLiteral("“%1” isn't a regular file.").arg(path);
        return out;
    }
    if (st.st_size >= maxBytes) {
        ::close(fd);
        out.status = SmallFile::Status::tooLarge;
        out.message = QStringLiteral("“%1” is too large.").arg(path);
        return out;
    }
    // Room for what the file holds now and a byte more, to see it grow; a ceiling of hundreds of
    // megabytes is never taken up front for a file of a few kilobytes.
    QByteArray data(qsizetype(std::min<qint64>(maxBytes, qint64(st.st_size) + 1)), Qt::Uninitialized);
    qsizetype total = 0;
    while (total < maxBytes) {
        if (total == data.size())
            data.resize(qsizetype(std::min<qint64>(maxBytes, qint64(total) * 2 + 4096)));
        const ssize_t n = ::read(fd, data.data() + total, size_t(data.size() - total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.status = SmallFile::Status::unreadable;
            out.message = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return out;
        }
        if (n == 0) break;
        total += n;
    }
    ::close(fd);
    // It grew while being read.
    if (total >= maxBytes) {
        out.status = SmallFile::Status::tooLarge;
        out.message = QStringLiteral("“%1” is too large.").arg(path);
        return out;
    }
    data.truncate(total);
    out.status = SmallFile::Status::ok;
    out.data = data;
    return out;
}

PinnedFolder::PinnedFolder(const QString& path, bool makeMissing)
    : m_path(QDir::cleanPath(QFileInfo(path).absoluteFilePath())) {
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const QString& part : m_path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (fd < 0) break;
        const QByteArray name = QFile::encodeName(part);
        const int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(fd, name.constData(), flags);
        if (next < 0 && errno == ENOENT && makeMissing && ::mkdirat(fd, name.constData(), 0700) == 0)
            next = ::openat(fd, name.constData(), flags);
        // A link opened with O_PATH | O_NOFOLLOW is refused as no folder: ENOTDIR, or ELOOP.
        if (next < 0) m_error = errno;
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return;
    m_fd = fd;
    m_handle = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
}

PinnedFolder::~PinnedFolder() {
    if (m_fd >= 0) ::close(m_fd);
}

QString PinnedFolder::path(const QString& name) const {
    return m_handle + QLatin1Char('/') + name;
}

QString PinnedFolder::named(QString text) const {
    return m_handle.isEmpty() ? text : text.replace(m_handle, m_path);
}

bool setAsideUnreadable(const QString& path, QString* aside) {
    if (aside) aside->clear();
    const QFileInfo info(path);
    const QString stem =
        info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".unreadable");
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n < 10'000; ++n) {
        const QString target = n == 1 ? stem + suffix : stem + QStringLiteral("-%1").arg(n) + suffix;
        const QByteArray to = QFile::encodeName(target);
        // The link, pipe or file itself moves, and never over one set aside before.
        int moved = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL) {
            // A file system that cannot refuse to replace: the name is looked at first instead.
            struct stat st {};
            if (::lstat(to.constData(), &st) == 0) continue;
            moved = ::rename(from.constData(), to.constData());
        }
        if (moved == 0) {
            if (aside) *aside = target;
            return true;
        }
        if (errno != EEXIST) break;
    }
    struct stat st {};
    return ::lstat(from.constData(), &st) != 0 && errno == ENOENT;
}

QString unreadable(const QString& path, const QString& why) {
    return QStringLiteral("The file \u201c%1\u201d couldn\u2019t be read: %2").arg(path, why);
}

QString notRegular() {
    return QStringLiteral("it isn\u2019t a regular file");
}

QString writeFailure(int code) {
    if (code == ENOSPC || code == EDQUOT || code == EFBIG) return QStringLiteral("the disk is full");
    QString reason = QString::fromLocal8Bit(std::strerror(code));
    if (!reason.isEmpty()) reason[0] = reason[0].toLower();
    return reason;
}

} // namespace talvoren::Folders

#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    if (!QDir().mkpath(parent)) return {};
    const QString dir = parent + QStringLiteral("/tmp");
    return makePrivate(dir) ? dir : QString();
}

QString createPrivateTempFile(const QString& fileName) {
    const QString dir = privateTemp();
    if (dir.isEmpty() || fileName.isEmpty() || fileName.contains(QLatin1Char('/'))) return {};
    const QString path = dir + QLatin1Char('/') + fileName;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    ::close(fd);
    return path;
}

bool ensurePrivateDir(const QString& path) {
    if (path.isEmpty()) return false;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !QDir().mkpath(parent)) return false;
    return makePrivate(path);
}

bool writePrivateFile(const QString& path, const QByteArray& data, QString* error) {
    const QString dir = QFileInfo(path).absolutePath();
    if (!ensurePrivateDir(dir)) {
        if (error) *error = QStringLiteral("Couldn't create the folder %1.").arg(dir);
        return false;
    }
    return writeOwnFile(path, data, error);
}

bool writeOwnFile(const QString& path, const QByteArray& data, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    QSaveFile file(path);
    // The permissions apply to the temporary file, so the data is never readable by others,
    // not even for the moment before the rename.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(QStringLiteral("Couldn't write %1: %2").arg(path, file.errorString()));
    if (file.write(data) != data.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(QStringLiteral("Couldn't write %1: %2").arg(path, why));
    }
    if (!file.commit()) return fail(QStringLiteral("Couldn't save %1: %2").arg(path, file.errorString()));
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

SmallFile readSmallFile(const QString& path, qint64 maxBytes) {
    SmallFile out;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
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
    QByteArray data(qsizetype(maxBytes), Qt::Uninitialized);
    qsizetype total = 0;
    while (total < maxBytes) {
        const ssize_t n = ::read(fd, data.data() + total, size_t(maxBytes - total));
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

bool setAsideUnreadable(const QString& path) {
    const QFileInfo info(path);
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".unreadable");
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString target = stem + suffix;
    for (int n = 2; QFile::exists(target); ++n)
        target = stem + QStringLiteral("-%1").arg(n) + suffix;
    return QFile::rename(path, target) || !QFile::exists(path);
}

} // namespace talvoren::Folders

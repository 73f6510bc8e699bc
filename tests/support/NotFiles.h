#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace talvoren::testing {

// What may stand where a file is named and is none: a writer that took it for a file would hang on
// the pipe, feed the device or put a file in the folder's place.
struct NotAFile {
    const char* name;
    mode_t type;
};
inline constexpr NotAFile notFiles[] = {
    {"a pipe", S_IFIFO}, {"a device", S_IFCHR}, {"a socket", S_IFSOCK}, {"a folder", S_IFDIR}};

// One of them made at a path, and kept while the object lives (a socket has a listener). The
// device is a null device of its own, never one of the system's; where nodes cannot be made it is
// a link to /dev/null, which a writer must not replace either.
class Planted {
public:
    Planted(const QString& path, mode_t type) : m_path(path) {
        const QByteArray native = QFile::encodeName(path);
        switch (type) {
        case S_IFIFO:
            m_made = ::mkfifo(native.constData(), 0600) == 0;
            break;
        case S_IFCHR:
            m_made = ::mknod(native.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0 ||
                     ::symlink("/dev/null", native.constData()) == 0;
            break;
        case S_IFSOCK: {
            m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            m_made = m_fd >= 0 && size_t(native.size()) < sizeof address.sun_path;
            if (m_made) {
                std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
                m_made = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                         ::listen(m_fd, 1) == 0;
            }
            break;
        }
        case S_IFDIR:
            m_made = QDir().mkdir(path);
            break;
        }
        struct stat st {};
        m_made = m_made && ::lstat(native.constData(), &st) == 0;
        m_inode = st.st_ino;
        m_kind = st.st_mode & S_IFMT;
    }
    ~Planted() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Planted(const Planted&) = delete;
    Planted& operator=(const Planted&) = delete;

    bool made() const { return m_made; }
    // Still the same thing at the path, and a folder still empty.
    bool intact() const {
        struct stat st {};
        if (::lstat(QFile::encodeName(m_path).constData(), &st) != 0) return false;
        if (st.st_ino != m_inode || (st.st_mode & S_IFMT) != m_kind) return false;
        return m_kind != S_IFDIR ||
               QDir(m_path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private:
    QString m_path;
    bool m_made = false;
    int m_fd = -1;
    ino_t m_inode = 0;
    mode_t m_kind = 0;
};

} // namespace talvoren::testing

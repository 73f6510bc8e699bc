#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace talvoren::testing {

// The permission bits of a file or folder (the link itself for a link); 0 when it is missing.
inline mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

} // namespace talvoren::testing

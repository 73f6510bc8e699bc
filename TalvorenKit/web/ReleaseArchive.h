#pragma once

#include <QString>

namespace talvoren {

// Unpacking a verified release and putting it in place of the installed one.
namespace ReleaseArchive {

// Unpacks the .tar.gz at `archive` into the existing folder `destination`. Only directories,
// regular files and symbolic links that stay inside are written; set-id bits are dropped.
// Throws std::runtime_error with the reason.
void unpack(const QString& archive, const QString& destination);

// Swaps two folders on one file system at once, so no moment exists without an installed copy.
// Throws std::runtime_error with the system's description.
void exchange(const QString& a, const QString& b);

} // namespace ReleaseArchive

} // namespace talvoren

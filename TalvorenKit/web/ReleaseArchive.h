#pragma once

#include <QString>

#include <stdexcept>

namespace talvoren {

// Unpacking a verified release and putting it in place of the installed one.
namespace ReleaseArchive {

// Unpacking stopped for a reason that is not the archive's form: it would write more than it may,
// or the disk took no more. The text says which.
class Stopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Unpacks the .tar.gz at `archive` into the existing folder `destination`. Only directories,
// regular files and symbolic links that stay inside are written; set-id bits are dropped. At most
// `maxBytes` are written (each entry counts a disk block besides its data): past that, or on a
// full disk, it throws Stopped; an archive it cannot read throws std::runtime_error.
void unpack(const QString& archive, const QString& destination, qint64 maxBytes);

// Swaps two folders on one file system at once, so no moment exists without an installed copy.
// Throws std::runtime_error with the system's description.
void exchange(const QString& a, const QString& b);

} // namespace ReleaseArchive

} // namespace talvoren

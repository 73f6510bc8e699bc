#include "web/ReleaseArchive.h"

#include "platform/Folders.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>

namespace talvoren::ReleaseArchive {

namespace {

using Reader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<struct archive, decltype(&archive_write_free)>;

[[noreturn]] void fail(struct archive* a) {
    throw std::runtime_error(std::string("The update couldn't be unpacked: ") +
                             (archive_error_string(a) ? archive_error_string(a) : "unknown error"));
}

// What an entry may cost besides its data: a million empty files fill a disk's table too.
constexpr qint64 entryCost = 4096;

// A write that failed: a full disk says so; anything else is the archive's fault.
[[noreturn]] void failWrite(struct archive* a) {
    const int code = archive_errno(a);
    if (code == ENOSPC || code == EDQUOT || code == EFBIG)
        throw Stopped(QStringLiteral("The update couldn't be unpacked: %1.")
                          .arg(Folders::writeFailure(code))
                          .toStdString());
    fail(a);
}

[[noreturn]] void tooLarge(qint64 maxBytes) {
    throw Stopped(QStringLiteral("The update unpacks to more than %1 MB, so it wasn't installed.")
                      .arg(maxBytes / (1024 * 1024))
                      .toStdString());
}

// Copies one entry's data; `room` is what may still be written, and shrinks by the entry's extent.
void copyData(struct archive* from, struct archive* to, qint64& room, qint64 maxBytes) {
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    qint64 extent = 0; // a sparse entry's holes count as written
    for (;;) {
        const int r = archive_read_data_block(from, &buffer, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) fail(from);
        if (offset < 0 || qint64(size) > room || offset > room - qint64(size)) tooLarge(maxBytes);
        extent = std::max(extent, qint64(offset) + qint64(size));
        if (archive_write_data_block(to, buffer, size, offset) != ARCHIVE_OK) failWrite(to);
    }
    room -= extent;
}

} // namespace

void unpack(const QString& archive, const QString& destination, qint64 maxBytes) {
    Reader reader(archive_read_new(), archive_read_free);
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    Writer writer(archive_write_disk_new(), archive_write_free);
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archive).constData(), 65536) != ARCHIVE_OK)
        fail(reader.get());
    const QByteArray root = QFile::encodeName(destination);
    qint64 room = maxBytes;
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) fail(reader.get());
        const mode_t type = archive_entry_filetype(entry);
        if ((type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) || archive_entry_hardlink(entry))
            throw std::runtime_error("The update holds an entry of a kind it may not hold.");
        // Entries are written under the destination by their full path, so an absolute entry
        // name is refused here rather than by the writer.
        const char* name = archive_entry_pathname(entry);
        if (!name || !*name || name[0] == '/')
            throw std::runtime_error("The update holds an entry outside its folder.");
        const QByteArray target = root + '/' + name;
        archive_entry_set_pathname(entry, target.constData());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        // What the header announces is refused before any of it is written.
        room -= entryCost;
        if (room < 0 || (type == AE_IFREG && archive_entry_size(entry) > room)) tooLarge(maxBytes);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) failWrite(writer.get());
        if (type == AE_IFREG) copyData(reader.get(), writer.get(), room, maxBytes);
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) failWrite(writer.get());
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) failWrite(writer.get());
}

void exchange(const QString& a, const QString& b) {
    if (::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                    RENAME_EXCHANGE) != 0)
        throw std::runtime_error(std::string("The new version couldn't be put in place: ") +
                                 std::strerror(errno));
}

} // namespace talvoren::ReleaseArchive

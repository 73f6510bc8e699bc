#include "web/ReleaseArchive.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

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

void copyData(struct archive* from, struct archive* to) {
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int r = archive_read_data_block(from, &buffer, &size, &offset);
        if (r == ARCHIVE_EOF) return;
        if (r != ARCHIVE_OK) fail(from);
        if (archive_write_data_block(to, buffer, size, offset) != ARCHIVE_OK) fail(to);
    }
}

} // namespace

void unpack(const QString& archive, const QString& destination) {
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
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) fail(writer.get());
        if (type == AE_IFREG) copyData(reader.get(), writer.get());
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) fail(writer.get());
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) fail(writer.get());
}

void exchange(const QString& a, const QString& b) {
    if (::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                    RENAME_EXCHANGE) != 0)
        throw std::runtime_error(std::string("The new version couldn't be put in place: ") +
                                 std::strerror(errno));
}

} // namespace talvoren::ReleaseArchive

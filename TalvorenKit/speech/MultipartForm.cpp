/*
 * Assembles an upload body as a run of text in m_body, broken wherever a file is to be read from
 * disk. fileAt() opens and checks its file at once, then sets the text so far aside with the open
 * file in m_streamed and begins a new run. finishStreamed() turns those pairs and the last run
 * into a StreamedBody, which serves bytes by offset. Sizes are fixed when a file is opened, so the
 * total length is known before sending starts.
 */
#include "speech/MultipartForm.h"

#include "platform/Folders.h"
#include "platform/HttpClient.h"

#include <QFile>
#include <QUuid>

#include <cstring>
#include <stdexcept>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvoren {

// Held by shared pointer, so the descriptor stays open until the body made from the form is let
// go. The path is kept for messages, since a QFile opened from a descriptor has no name.
struct MultipartForm::StreamedFile {
    QString path;
    QFile file;
    qint64 size = 0;

    [[noreturn]] void fail(const QString& why) const {
        throw std::runtime_error(Folders::unreadable(path, why).toStdString());
    }
    [[noreturn]] void fail() const { fail(file.errorString()); }
};

namespace {

// The form's bytes in order: pieces held in memory and files read where they lie.
class StreamedBody final : public HttpBodySource {
public:
    struct Piece {
        QByteArray bytes;
        std::shared_ptr<MultipartForm::StreamedFile> file; // when set, stands for its bytes
        qint64 size() const;
    };

    explicit StreamedBody(QList<Piece> pieces) : m_pieces(std::move(pieces)) {
        for (const Piece& piece : m_pieces)
            m_size += piece.size();
    }

    qint64 size() const override { return m_size; }

    // Holds no position between calls: each call walks the pieces from the front, so any offset
    // may be asked for in any order. With pieces of 200, 1000 and 50 bytes, offset 150 and length
    // 100 take 50 bytes from the first and 50 from the second. An offset at or past the end gives
    // 0.
    qint64 read(qint64 offset, char* into, qint64 length) override {
        qint64 done = 0;
        qint64 start = 0; // of the piece at hand
        for (const Piece& piece : m_pieces) {
            const qint64 size = piece.size();
            if (done == length) break;
            if (offset + done >= start + size) {
                start += size;
                continue;
            }
            const qint64 at = offset + done - start;
            const qint64 count = std::min(length - done, size - at);
            if (piece.file) {
                QFile& file = piece.file->file;
                if (!file.seek(at)) piece.file->fail();
                // A file that shrank since the form was made ends here; the client reports it.
                const qint64 got = file.read(into + done, count);
                if (got < 0) piece.file->fail();
                done += got;
                // Going on would put the next piece's bytes where the missing ones belong.
                if (got < count) return done;
            } else {
                std::memcpy(into + done, piece.bytes.constData() + at, size_t(count));
                done += count;
            }
            start += size;
        }
        return done;
    }

private:
    QList<Piece> m_pieces;
    qint64 m_size = 0;
};

qint64 StreamedBody::Piece::size() const {
    return file ? file->size : bytes.size();
}

} // namespace

// Nothing searches the parts for the boundary; that it doesn't occur in them rests on the
// randomness of the UUID.
MultipartForm::MultipartForm()
    : m_boundary("Talvoren-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper()) {}

QByteArray MultipartForm::quoted(const QString& name) {
    QByteArray out;
    const QByteArray utf8 = name.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "%22";
            break;
        case '\r':
            out += "%0D";
            break;
        case '\n':
            out += "%0A";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void MultipartForm::field(const QString& name, const QString& value) {
    m_body += "--" + m_boundary + "\r\n";
    m_body += "Content-Disposition: form-data; name=\"" + quoted(name) + "\"\r\n\r\n";
    m_body += value.toUtf8() + "\r\n";
}

void MultipartForm::file(const QString& name, const QString& filename, const QByteArray& mime,
                         const QByteArray& data) {
    m_body.reserve(m_body.size() + data.size() + 256);
    m_body += "--" + m_boundary + "\r\n";
    m_body += "Content-Disposition: form-data; name=\"" + quoted(name) + "\"; filename=\"" +
              quoted(filename) + "\"\r\n";
    m_body += "Content-Type: " + mime + "\r\n\r\n";
    m_body += data;
    m_body += "\r\n";
}

void MultipartForm::fileAt(const QString& name, const QString& filename, const QByteArray& mime,
                           const QString& path, qint64 mostBytes) {
    auto streamed = std::make_shared<StreamedFile>();
    streamed->path = path;
    // Only a regular file is sent, checked on the open file: a pipe would hold the upload before it
    // began and a device would send without end.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) streamed->fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    // Opening without blocking lets a pipe with no writer return at once. The flag is cleared
    // again once the file is known to be regular.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        streamed->fail(Folders::notRegular());
    }
    if (qint64(st.st_size) > mostBytes) {
        ::close(fd);
        throw std::runtime_error(
            QStringLiteral(
                "The file \u201c%1\u201d couldn\u2019t be uploaded: it\u2019s larger than %2 MB, the "
                "most a provider takes")
                .arg(path)
                .arg(mostBytes / (1024 * 1024))
                .toStdString());
    }
    // On success the QFile owns the descriptor and closes it; until then each failing branch has
    // to close it itself.
    if (!streamed->file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        streamed->fail();
    }
    streamed->size = qint64(st.st_size);
    // The form is first touched here, so a call that threw has added nothing to it.
    m_body += "--" + m_boundary + "\r\n";
    m_body += "Content-Disposition: form-data; name=\"" + quoted(name) + "\"; filename=\"" +
              quoted(filename) + "\"\r\n";
    m_body += "Content-Type: " + mime + "\r\n\r\n";
    // The text up to this file moves into the list and m_body starts empty again, with the CRLF
    // that ends the file's bytes.
    m_streamed.append({std::exchange(m_body, {}), std::move(streamed)});
    m_body += "\r\n";
}

std::shared_ptr<HttpBodySource> MultipartForm::finishStreamed() {
    m_body += "--" + m_boundary + "--\r\n";
    QList<StreamedBody::Piece> pieces;
    // One file gives three pieces: the text with its headers, the file, and the text from its
    // closing CRLF to the last boundary.
    for (auto& [before, file] : m_streamed) {
        pieces.append({std::move(before), nullptr});
        pieces.append({{}, std::move(file)});
    }
    pieces.append({std::move(m_body), nullptr});
    m_streamed.clear();
    return std::make_shared<StreamedBody>(std::move(pieces));
}

QByteArray MultipartForm::finish() {
    m_body += "--" + m_boundary + "--\r\n";
    return std::move(m_body);
}

} // namespace talvoren

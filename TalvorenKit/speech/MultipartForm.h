#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <limits>
#include <memory>

namespace talvoren {

class HttpBodySource;

// A multipart/form-data body as providers' upload endpoints read it: a fresh boundary of
// "Talvoren-" and an upper-case UUID, text fields and files in the order they are added, every
// line ended by CRLF.
class MultipartForm {
public:
    MultipartForm();

    QByteArray boundary() const { return m_boundary; }
    // The value of the request's Content-Type header.
    QByteArray contentType() const { return "multipart/form-data; boundary=" + m_boundary; }

    void field(const QString& name, const QString& value);
    void file(const QString& name, const QString& filename, const QByteArray& mime, const QByteArray& data);
    // A file part whose bytes are read from `path` only while the body is sent (finishStreamed()),
    // so a long recording is never held in memory whole. Throws std::runtime_error naming the
    // file when it cannot be opened, or when it holds more than `mostBytes`, which a provider
    // would refuse only after all of it went up. No more than the file held when opened is sent.
    void fileAt(const QString& name, const QString& filename, const QByteArray& mime, const QString& path,
                qint64 mostBytes = std::numeric_limits<qint64>::max());
    // The body with its closing line, for a form without fileAt() parts; the form is done after
    // this.
    QByteArray finish();
    // The body with its closing line, the fileAt() parts read from their files as it is sent:
    // the same bytes as finish() would give. The form is done after this.
    std::shared_ptr<HttpBodySource> finishStreamed();

    // A name as it may stand between the double quotes of a Content-Disposition: quotes, CR and
    // LF percent-encoded, as browsers send them, so no name can end the header early.
    static QByteArray quoted(const QString& name);

    // A fileAt() part's open file; only the .cpp knows it.
    struct StreamedFile;

private:
    QByteArray m_boundary;
    QByteArray m_body;
    // What comes before each fileAt() part, and the part's file; m_body follows the last.
    QList<std::pair<QByteArray, std::shared_ptr<StreamedFile>>> m_streamed;
};

} // namespace talvoren

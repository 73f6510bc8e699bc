#pragma once

#include <QByteArray>
#include <QString>

namespace talvoren {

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
    // The body with its closing line; the form is done after this.
    QByteArray finish();

    // A name as it may stand between the double quotes of a Content-Disposition: quotes, CR and
    // LF percent-encoded, as browsers send them, so no name can end the header early.
    static QByteArray quoted(const QString& name);

private:
    QByteArray m_boundary;
    QByteArray m_body;
};

} // namespace talvoren

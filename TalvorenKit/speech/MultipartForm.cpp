#include "speech/MultipartForm.h"

#include <QUuid>

namespace talvoren {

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

QByteArray MultipartForm::finish() {
    m_body += "--" + m_boundary + "--\r\n";
    return std::move(m_body);
}

} // namespace talvoren

/*
 * Builds the error's text once, at construction, so that what() can hand out stored UTF-8 bytes
 * without allocating or failing. The constructor is private, so a new error comes from one of the
 * two named factories.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace talvoren {

// Why an audio file could not be made into an upload or decoded here.
class FileTranscriptionError : public std::exception {
public:
    enum class Case { unreadable, tooLarge };

    // The extension comes without its dot, which the message adds: "wma" gives "Can't read .wma
    // files".
    static FileTranscriptionError unreadable(const QString& extension) {
        return {Case::unreadable, extension};
    }
    static FileTranscriptionError tooLarge() { return {Case::tooLarge, {}}; }

    Case kind() const { return m_case; }
    QString message() const {
        switch (m_case) {
        case Case::unreadable:
            return QStringLiteral("Can't read .%1 files on-device; switch to a cloud engine for this one")
                .arg(m_extension);
        case Case::tooLarge:
            return QStringLiteral("That file is too large to upload (max ~25 MB after compression)");
        }
        return {};
    }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    // message() reads m_case and m_extension, and members are initialised in declaration order, so
    // m_what must stay declared after both.
    FileTranscriptionError(Case c, QString extension)
        : m_case(c), m_extension(std::move(extension)), m_what(message().toUtf8()) {}

    Case m_case;
    QString m_extension;
    QByteArray m_what;
};

} // namespace talvoren

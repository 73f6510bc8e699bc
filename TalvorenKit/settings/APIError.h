#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace talvoren {

// The failure of a provider call that got an answer it cannot use. Transport failures (no
// connection, time-outs) are `HttpError`s instead and pass through unchanged.
class APIError : public std::exception {
public:
    enum class Kind { http, missingKey, badURL, badResponse };

    static APIError http(int status, const QString& message) { return APIError(Kind::http, status, message); }
    static APIError missingKey() { return APIError(Kind::missingKey, 0, {}); }
    static APIError badURL() { return APIError(Kind::badURL, 0, {}); }
    static APIError badResponse() { return APIError(Kind::badResponse, 0, {}); }

    Kind kind() const { return m_kind; }
    // For `http`: the status code and the provider's own message (possibly empty).
    int status() const { return m_status; }
    QString serverMessage() const { return m_serverMessage; }

    // The sentence shown to the user, as it stands.
    QString message() const;
    QString errorDescription() const { return message(); }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    APIError(Kind kind, int status, QString serverMessage);
    Kind m_kind;
    int m_status;
    QString m_serverMessage;
    QByteArray m_what;
};

} // namespace talvoren

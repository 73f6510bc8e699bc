/*
 * Turns the kind of a failed provider call, with its status and server text, into one sentence for
 * the user, worked out when the error is built.
 */
#include "settings/APIError.h"

namespace talvoren {

APIError::APIError(Kind kind, int status, QString serverMessage)
    : m_kind(kind), m_status(status), m_serverMessage(std::move(serverMessage)) {
    // what() hands out a pointer into m_what, so the bytes are made here, once the fields
    // message() reads are set.
    m_what = message().toUtf8();
}

QString APIError::message() const {
    switch (m_kind) {
    case Kind::http:
        // The provider's own words are left out where our sentence says what to do.
        if (m_status == 401 || m_status == 403)
            return QStringLiteral("API key rejected: check it in Settings");
        if (m_status == 429)
            return QStringLiteral("Rate limit reached: wait a moment, or switch to On-device in Settings");
        if (m_serverMessage.isEmpty()) return QStringLiteral("API error %1").arg(m_status);
        // Both values go into one arg() call, so a "%1" inside the server's text stays as it is.
        return QStringLiteral("API error %1: %2").arg(QString::number(m_status), m_serverMessage);
    case Kind::missingKey:
        return QStringLiteral("Add an API key in Settings");
    case Kind::badURL:
        return QStringLiteral("Invalid API base URL");
    case Kind::badResponse:
        return QStringLiteral("Unexpected API response");
    }
    return {};
}

} // namespace talvoren

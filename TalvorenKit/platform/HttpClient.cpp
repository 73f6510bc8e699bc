/*
 * Looks up and edits the header lists of requests and replies, and words transport failures for
 * the user and for the log. Both header() methods go through find(), and setHeader() builds on
 * removeHeader(), so names compare without regard to case throughout. An HttpError composes its
 * what() text while it is made, from message(); a field that message() reads and that is filled in
 * later therefore needs m_what composed again, as the two factories do.
 */
#include "platform/HttpClient.h"

#include <algorithm>

namespace talvoren {

namespace {
// The first match in list order wins: of two Set-Cookie lines in a reply only the first is seen. A
// header that is there with an empty value gives an empty array, not nullopt.
std::optional<QByteArray> find(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}
} // namespace

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    removeHeader(name);
    headers.append({name, value});
}

void HttpRequest::removeHeader(const QByteArray& name) {
    headers.removeIf([&name](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

std::optional<QByteArray> HttpRequest::header(const QByteArray& name) const {
    return find(headers, name);
}

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const {
    return find(headers, name);
}

HttpError::HttpError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {
    m_what = message().toUtf8();
    if (!m_detail.isEmpty()) m_what += " (" + m_detail.toUtf8() + ")";
}

HttpError HttpError::redirectRefused(const QString& host) {
    // Made without the host, because the constructor would add it in brackets although message()
    // already names it.
    HttpError error(Kind::redirectRefused);
    error.m_detail = host;
    error.m_what = error.message().toUtf8();
    return error;
}

HttpError HttpError::tooLarge(qint64 limit) {
    HttpError error(Kind::replyTooLarge);
    // The constructor worded the error with a limit of 0, so the text is composed again once the
    // real one is in.
    error.m_limit = limit;
    error.m_what = error.message().toUtf8();
    return error;
}

QString HttpError::message() const {
    switch (m_kind) {
    case Kind::badURL:
        return QStringLiteral("The address can't be requested");
    case Kind::unsupportedURL:
        return QStringLiteral("Only http and https addresses can be requested");
    case Kind::invalidRequest:
        return QStringLiteral("The request has a header that can't be sent");
    case Kind::cannotFindHost:
        return QStringLiteral("The server's name couldn't be found");
    case Kind::cannotConnectToHost:
        return QStringLiteral("Couldn't connect to the server");
    case Kind::secureConnectionFailed:
        return QStringLiteral("A secure connection to the server couldn't be made");
    case Kind::timedOut:
        return QStringLiteral("The request timed out");
    case Kind::connectionLost:
        return QStringLiteral("The network connection was lost");
    case Kind::tooManyRedirects:
        return QStringLiteral("The server redirected too many times");
    case Kind::badResponse:
        return QStringLiteral("The server's reply wasn't understood");
    case Kind::replyTooLarge: {
        // Whole-number division rounds down: 1,572,864 bytes reads as "1 MB". A limit under 1024
        // bytes would come out as 0 and is shown as "1 KB".
        const QString size = m_limit >= 1024 * 1024
                                 ? QStringLiteral("%1 MB").arg(m_limit / (1024 * 1024))
                                 : QStringLiteral("%1 KB").arg(std::max<qint64>(1, m_limit / 1024));
        return QStringLiteral("The server's reply was larger than %1, so it wasn't read").arg(size);
    }
    case Kind::redirectRefused:
        return QStringLiteral("The server sent the request on to %1, so it wasn't sent there").arg(m_detail);
    case Kind::other:
        return QStringLiteral("The request failed");
    }
    return {};
}

} // namespace talvoren

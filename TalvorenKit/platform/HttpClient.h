#pragma once

#include "platform/Cancellation.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace talvoren {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// A request body read a piece at a time while it is sent, for bodies too large to hold in memory
// (hours of audio). Reads may come again from an earlier offset when a hop is sent once more.
class HttpBodySource {
public:
    virtual ~HttpBodySource() = default;
    virtual qint64 size() const = 0;
    // Copies up to `length` bytes from `offset` into `into` and returns how many; fewer than asked
    // only at the end. May throw; the transfer then ends and the call throws the same.
    virtual qint64 read(qint64 offset, char* into, qint64 length) = 0;
};

struct HttpRequest {
    // Generous for any JSON a service answers (a transcript, a chat reply, a model list).
    static constexpr qint64 defaultMaxReplyBytes = 32 * 1024 * 1024;

    QUrl url;
    QByteArray method = "GET";
    HttpHeaders headers;
    QByteArray body;
    // When set, sent instead of `body`.
    std::shared_ptr<HttpBodySource> bodySource;
    // Longest wait for the next piece of the reply (idle time, not the whole transfer); none
    // takes the client's own.
    std::optional<std::chrono::milliseconds> timeout;
    // Cancelling it stops the transfer at once; the call then throws `Cancelled`.
    CancellationToken cancel;
    // The most body bytes of the reply that are read (perform) or handed over (stream); past it
    // the transfer stops and the call throws `replyTooLarge`. None only for a download that is
    // streamed to a file.
    std::optional<qint64> maxReplyBytes = defaultMaxReplyBytes;

    // Names compare without regard to case; setting replaces every earlier value of the name.
    void setHeader(const QByteArray& name, const QByteArray& value);
    void removeHeader(const QByteArray& name);
    std::optional<QByteArray> header(const QByteArray& name) const;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    // Where the reply came from, after any redirects.
    QUrl url;

    std::optional<QByteArray> header(const QByteArray& name) const;
};

// A transport failure: the request got no HTTP reply at all. A reply with any status, 4xx and
// 5xx included, is not an error at this level.
class HttpError : public std::exception {
public:
    enum class Kind {
        badURL,         // not a URL that can be requested
        unsupportedURL, // a scheme other than http and https, also as a redirect's target
        invalidRequest, // a header that would change the request's framing (line breaks)
        cannotFindHost,
        cannotConnectToHost,
        secureConnectionFailed,
        timedOut,
        connectionLost,
        tooManyRedirects,
        badResponse,     // the peer answered, but not in HTTP
        replyTooLarge,   // the reply passed the request's ceiling (or its headers a fixed one)
        redirectRefused, // a redirect would have sent the request's body to another host
        other,
    };

    HttpError(Kind kind, QString detail = {});
    // A reply past `limit` bytes.
    static HttpError tooLarge(qint64 limit);
    // A redirect to `host` that was not followed, for it would have carried the body there.
    static HttpError redirectRefused(const QString& host);

    Kind kind() const { return m_kind; }
    // The user-facing sentence.
    QString message() const;
    // Technical detail for the trace log (the transport's own words); may be empty.
    QString detail() const { return m_detail; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_detail;
    qint64 m_limit = 0;
    QByteArray m_what;
};

// Called with each piece of the reply body as it arrives. `head` carries the status, headers
// and URL of the reply (its body stays empty). Return false to end the transfer early; the call
// then returns normally.
using HttpChunkHandler = std::function<bool(const HttpResponse& head, QByteArrayView chunk)>;

// The process's one way out to the network.
//
// Contract: every call blocks until the reply is complete and must not run on the main thread;
// calls from many threads run at once, up to `maxConnectionsPerHost` per scheme, host and port
// (the others wait their turn). Connections stay open between calls. Only http and https URLs
// are ever requested, also when a reply redirects. Redirects are followed up to a fixed limit;
// an "Authorization" header goes only to the scheme, host and port it was set for, and a request
// body only to the host it was sent to (a redirect elsewhere that would carry it throws
// `redirectRefused`). The reply ceiling covers the bodies of the redirects too.
// Throws `HttpError` for transport failures and `Cancelled` when the request's token is
// cancelled; never throws for an HTTP status.
class HttpClient {
public:
    struct Limits {
        // Idle time while waiting for data, for requests that set no time-out of their own.
        std::chrono::milliseconds requestTimeout{30000};
        // The whole transfer, redirects included.
        std::chrono::milliseconds resourceTimeout{90000};
        int maxConnectionsPerHost = 4;
        int maxRedirects = 16;
    };

    virtual ~HttpClient() = default;

    virtual HttpResponse perform(const HttpRequest& request) = 0;
    // As perform(), but the body goes to `onChunk` as it arrives instead of into the response.
    // The bodies of redirect replies are dropped, never handed over.
    virtual HttpResponse stream(const HttpRequest& request, const HttpChunkHandler& onChunk) = 0;
};

namespace HttpClients {
// libcurl.
std::unique_ptr<HttpClient> create(const HttpClient::Limits& limits = {});
} // namespace HttpClients

} // namespace talvoren

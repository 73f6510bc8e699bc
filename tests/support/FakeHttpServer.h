#pragma once

#include "platform/HttpClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace talvoren::testing {

using namespace std::chrono_literals;

// Something a test lets happen when it chooses, instead of sleeping: a reply held on a gate goes
// out only once the test opens it.
class Gate {
public:
    void open();
    bool isOpen() const;
    // True once open; false when the deadline passed first.
    bool wait(std::chrono::milliseconds deadline = 10s) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_open = false;
};

// A reply body that the test writes while the reply is on its way (sent chunked), for clients that
// read a stream piece by piece.
class BodyStream {
public:
    void write(const QByteArray& piece);
    void close();

    // Server side: the next piece, or none once closed and drained (or after the deadline).
    std::optional<QByteArray> next(std::chrono::milliseconds deadline = 10s);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_pieces;
    bool m_closed = false;
};

// An HTTP server on 127.0.0.1 at a free port, on threads of its own, for tests of code that talks
// to outside services. It records every request as it arrived on the wire and answers with the
// replies the test scripted (or computed by a handler).
class FakeHttpServer {
public:
    // One part of a multipart/form-data body, as sent.
    struct Part {
        QList<QByteArray> headerLines; // raw, without the line breaks
        QByteArray disposition;        // the raw Content-Disposition value
        QString name;
        std::optional<QString> filename; // the quoted text as sent, not unescaped
        QByteArray contentType;
        QByteArray data;

        QString text() const { return QString::fromUtf8(data); }
    };

    struct Request {
        QByteArray method;
        QString path;   // without the query
        QString target; // as on the request line
        HttpHeaders headers;
        QByteArray body;
        // For multipart bodies: the boundary, the parts in order, and whether the body followed
        // the format exactly (every delimiter and line break, the closing line last).
        QByteArray boundary;
        QList<Part> parts;
        bool wellFormedMultipart = false;

        std::optional<QByteArray> header(const QByteArray& name) const;
        QJsonObject json() const;
        QStringList partNames() const;
        // The first part of that name, or null.
        const Part* part(const QString& name) const;
    };

    struct Response {
        int status = 200;
        HttpHeaders headers;
        QByteArray body;
        // When set, the reply waits until the test opens the gate.
        std::shared_ptr<Gate> holdUntil;
        // When set, the body comes from the stream instead of `body`, chunked.
        std::shared_ptr<BodyStream> stream;
        // When set, the body is made piece by piece as the client reads, chunked, until a piece is
        // none or the client stops reading.
        std::function<std::optional<QByteArray>()> pieces;

        static Response json(const QJsonObject& object, int status = 200);
        static Response json(const QByteArray& text, int status = 200);
        static Response text(const QByteArray& text, int status = 200, const QByteArray& type = "text/plain");
        static Response redirect(const QString& location, int status = 302);
        static Response streamed(std::shared_ptr<BodyStream> stream,
                                 const QByteArray& type = "text/event-stream");
        // A body that goes on until `cap` bytes (as good as endless to a client); what was handed
        // to the connection so far is counted in `sent`.
        static Response endless(std::shared_ptr<std::atomic<qint64>> sent, qint64 cap);
        Response& held(std::shared_ptr<Gate> gate) {
            holdUntil = std::move(gate);
            return *this;
        }
    };

    using Handler = std::function<Response(const Request&)>;

    // `urlHost` is the name url() puts in its addresses ("localhost" gives a second origin on the
    // same loopback address); the server always listens on 127.0.0.1 only.
    explicit FakeHttpServer(const QString& urlHost = QStringLiteral("127.0.0.1"));
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int port() const { return m_port; }
    // "http://<urlHost>:<port>" followed by the path.
    QString url(const QString& path = {}) const;

    // Replies to `method` and `path`, given out in order; the last one keeps answering. Anything
    // not scripted goes to the handler, else gets a 404 that names the request.
    void reply(const QByteArray& method, const QString& path, QList<Response> responses);
    void reply(const QByteArray& method, const QString& path, Response response) {
        reply(method, path, QList<Response>{std::move(response)});
    }
    void setHandler(Handler handler);

    QList<Request> requests() const;
    Request request(qsizetype index) const;
    qsizetype requestCount() const;
    // Waits until at least `count` requests have arrived; false on the deadline.
    bool waitForRequests(qsizetype count, std::chrono::milliseconds deadline = 10s) const;
    // Requests being answered right now, and the most there were at one time.
    int inFlight() const;
    int maxInFlight() const;
    // Waits until `count` requests are being answered at once.
    bool waitForInFlight(int count, std::chrono::milliseconds deadline = 10s) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
    QString m_urlHost;
};

} // namespace talvoren::testing

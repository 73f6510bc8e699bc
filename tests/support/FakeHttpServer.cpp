#include "support/FakeHttpServer.h"

#include "support/WaitFor.h"

#include <QJsonDocument>
#include <QUrl>

#include <httplib.h>

#include <thread>

namespace talvoren::testing {

void Gate::open() {
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    m_changed.notify_all();
}

bool Gate::isOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

bool Gate::wait(std::chrono::milliseconds deadline) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, deadline * deadlineScale(), [this] { return m_open; });
}

void BodyStream::write(const QByteArray& piece) {
    {
        std::lock_guard lock(m_mutex);
        m_pieces.push_back(piece);
    }
    m_changed.notify_all();
}

void BodyStream::close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

std::optional<QByteArray> BodyStream::next(std::chrono::milliseconds deadline) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, deadline * deadlineScale(),
                            [this] { return m_closed || !m_pieces.empty(); }))
        return std::nullopt;
    if (m_pieces.empty()) return std::nullopt;
    QByteArray piece = std::move(m_pieces.front());
    m_pieces.pop_front();
    return piece;
}

namespace {

// The header under which the real type of a multipart body travels inside the server (see the
// pre-routing handler).
constexpr const char* stashedType = "X-Fake-Multipart-Type";

std::optional<QByteArray> findHeader(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

QByteArray boundaryOf(const QByteArray& contentType) {
    for (const QByteArray& param : contentType.split(';')) {
        const QByteArray p = param.trimmed();
        if (p.startsWith("boundary=")) {
            QByteArray value = p.mid(9);
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

// The value of `key="..."` in a Content-Disposition: the text up to the next double quote, as is.
std::optional<QString> quotedParam(const QByteArray& disposition, const QByteArray& key) {
    qsizetype from = 0;
    while (true) {
        const qsizetype at = disposition.indexOf(key + "=\"", from);
        if (at < 0) return std::nullopt;
        // Only a whole parameter name counts ("name" must not match inside "filename").
        if (at == 0 || disposition[at - 1] == ' ' || disposition[at - 1] == ';') {
            const qsizetype start = at + key.size() + 2;
            const qsizetype end = disposition.indexOf('"', start);
            if (end < 0) return std::nullopt;
            return QString::fromUtf8(disposition.mid(start, end - start));
        }
        from = at + 1;
    }
}

// Splits a multipart/form-data body strictly: "--boundary" CRLF, then parts separated by
// CRLF "--boundary" CRLF, and CRLF "--boundary--" CRLF at the very end.
bool parseMultipart(const QByteArray& body, const QByteArray& boundary, QList<FakeHttpServer::Part>& parts) {
    if (boundary.isEmpty()) return false;
    const QByteArray first = "--" + boundary + "\r\n";
    const QByteArray between = "\r\n--" + boundary;
    if (!body.startsWith(first)) return false;
    qsizetype pos = first.size();
    while (true) {
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        if (headersEnd < 0) return false;
        FakeHttpServer::Part part;
        const QByteArray block = body.mid(pos, headersEnd - pos);
        for (qsizetype lineStart = 0; lineStart <= block.size();) {
            qsizetype lineEnd = block.indexOf("\r\n", lineStart);
            if (lineEnd < 0) lineEnd = block.size();
            const QByteArray line = block.mid(lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 2;
            // A stray line break inside a header line means the sender let a value break the format.
            if (line.contains('\r') || line.contains('\n')) return false;
            part.headerLines << line;
            const qsizetype colon = line.indexOf(':');
            if (colon < 0) continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition") part.disposition = value;
            if (name == "content-type") part.contentType = value;
        }
        part.name = quotedParam(part.disposition, "name").value_or(QString());
        part.filename = quotedParam(part.disposition, "filename");
        const qsizetype dataStart = headersEnd + 4;
        const qsizetype dataEnd = body.indexOf(between, dataStart);
        if (dataEnd < 0) return false;
        part.data = body.mid(dataStart, dataEnd - dataStart);
        parts << part;
        pos = dataEnd + between.size();
        if (body.mid(pos) == "--\r\n") return true;
        if (body.mid(pos, 2) != "\r\n") return false;
        pos += 2;
    }
}

} // namespace

std::optional<QByteArray> FakeHttpServer::Request::header(const QByteArray& name) const {
    return findHeader(headers, name);
}

QJsonObject FakeHttpServer::Request::json() const {
    return QJsonDocument::fromJson(body).object();
}

QStringList FakeHttpServer::Request::partNames() const {
    QStringList names;
    for (const Part& p : parts)
        names << p.name;
    return names;
}

const FakeHttpServer::Part* FakeHttpServer::Request::part(const QString& name) const {
    for (const Part& p : parts)
        if (p.name == name) return &p;
    return nullptr;
}

FakeHttpServer::Response FakeHttpServer::Response::json(const QJsonObject& object, int status) {
    return json(QJsonDocument(object).toJson(QJsonDocument::Compact), status);
}

FakeHttpServer::Response FakeHttpServer::Response::json(const QByteArray& text, int status) {
    return Response::text(text, status, "application/json");
}

FakeHttpServer::Response FakeHttpServer::Response::text(const QByteArray& text, int status,
                                                        const QByteArray& type) {
    Response r;
    r.status = status;
    r.body = text;
    r.headers.append({"Content-Type", type});
    return r;
}

FakeHttpServer::Response FakeHttpServer::Response::redirect(const QString& location, int status) {
    Response r;
    r.status = status;
    r.headers.append({"Location", location.toUtf8()});
    return r;
}

FakeHttpServer::Response FakeHttpServer::Response::streamed(std::shared_ptr<BodyStream> stream,
                                                            const QByteArray& type) {
    Response r;
    r.stream = std::move(stream);
    r.headers.append({"Content-Type", type});
    return r;
}

FakeHttpServer::Response FakeHttpServer::Response::endless(std::shared_ptr<std::atomic<qint64>> sent,
                                                           qint64 cap) {
    Response r;
    const QByteArray piece(64 * 1024, 'x');
    r.pieces = [sent, cap, piece]() -> std::optional<QByteArray> {
        if (*sent >= cap) return std::nullopt;
        *sent += piece.size();
        return piece;
    };
    r.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    return r;
}

struct FakeHttpServer::Impl {
    httplib::Server server;
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    QList<Request> requests;
    std::map<std::pair<QByteArray, QString>, std::deque<Response>> script;
    Handler handler;
    int inFlight = 0;
    int maxInFlight = 0;
    // Everything a handler thread may be waiting on, so that shutting down can release it.
    QList<std::shared_ptr<Gate>> gates;
    QList<std::shared_ptr<BodyStream>> streams;

    Request record(const httplib::Request& req);
    Response answer(const Request& request);
    void serve(const httplib::Request& req, httplib::Response& res);
};

FakeHttpServer::Request FakeHttpServer::Impl::record(const httplib::Request& req) {
    Request r;
    r.method = QByteArray::fromStdString(req.method);
    r.target = QString::fromStdString(req.target);
    r.path = QString::fromStdString(req.target).section(QLatin1Char('?'), 0, 0);
    for (const auto& [name, value] : req.headers) {
        const QByteArray key = QByteArray::fromStdString(name);
        // httplib files the peer's address among the headers; it was never on the wire.
        if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" || key == "LOCAL_PORT")
            continue;
        if (key.compare(stashedType, Qt::CaseInsensitive) == 0)
            r.headers.append({"Content-Type", QByteArray::fromStdString(value)});
        else
            r.headers.append({key, QByteArray::fromStdString(value)});
    }
    r.body = QByteArray::fromStdString(req.body);
    const QByteArray type = r.header("Content-Type").value_or(QByteArray());
    if (type.toLower().startsWith("multipart/form-data")) {
        r.boundary = boundaryOf(type);
        r.wellFormedMultipart = parseMultipart(r.body, r.boundary, r.parts);
    }
    return r;
}

FakeHttpServer::Response FakeHttpServer::Impl::answer(const Request& request) {
    std::unique_lock lock(mutex);
    // Counted in flight under the same lock that picks its scripted answer: a test that waits for
    // one request in flight and then sends another must find the next answer left for that one,
    // however late the first request's thread runs on.
    requests << request;
    maxInFlight = std::max(maxInFlight, ++inFlight);
    std::optional<Response> scripted;
    Handler h;
    auto it = script.find({request.method, request.path});
    if (it != script.end() && !it->second.empty()) {
        scripted = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();
    } else {
        h = handler;
    }
    lock.unlock();
    changed.notify_all();
    if (scripted) return *scripted;
    if (h) return h(request);
    return Response::text("no reply scripted for " + request.method + ' ' + request.path.toUtf8(), 404);
}

void FakeHttpServer::Impl::serve(const httplib::Request& req, httplib::Response& res) {
    const Request request = record(req);
    Response response = answer(request);
    {
        std::lock_guard lock(mutex);
        if (response.holdUntil) gates << response.holdUntil;
        if (response.stream) streams << response.stream;
    }
    if (response.holdUntil) response.holdUntil->wait(30s);

    res.status = response.status;
    QByteArray type = "application/octet-stream";
    for (const auto& [name, value] : response.headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            type = value;
        else
            res.set_header(name.toStdString(), value.toStdString());
    }
    if (response.stream) {
        res.set_chunked_content_provider(
            type.toStdString(), [stream = response.stream](size_t, httplib::DataSink& sink) {
                if (const auto piece = stream->next(30s))
                    return sink.write(piece->constData(), static_cast<size_t>(piece->size()));
                sink.done();
                return true;
            });
    } else if (response.pieces) {
        res.set_chunked_content_provider(type.toStdString(),
                                         [pieces = response.pieces](size_t, httplib::DataSink& sink) {
                                             if (const auto piece = pieces())
                                                 return sink.write(piece->constData(), size_t(piece->size()));
                                             sink.done();
                                             return true;
                                         });
    } else if (!response.body.isEmpty() || response.headers.size() > 0) {
        res.set_content(response.body.toStdString(), type.toStdString());
    }
    {
        std::lock_guard lock(mutex);
        --inFlight;
    }
    changed.notify_all();
}

FakeHttpServer::FakeHttpServer(const QString& urlHost)
    : m_impl(std::make_unique<Impl>()), m_urlHost(urlHost) {
    auto& server = m_impl->server;
    // Held replies each keep a thread; enough for any test that holds several at once.
    server.new_task_queue = [] { return new httplib::ThreadPool(24); };
    // One request per connection: stopping would otherwise wait for every idle kept-alive
    // connection (clients that outlive the server keep theirs open) to time out.
    server.set_keep_alive_max_count(1);
    // A client the machine's load or a sanitizer slows reads a long reply slowly: the fake keeps
    // writing as long as a real provider would, instead of giving up after httplib's 5 s.
    server.set_write_timeout(120, 0);
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        // httplib keeps no raw body for multipart requests, only its own reading of the parts, and
        // that loses their order and the bytes between them. Filing the type under another name
        // (the request object is not const; httplib only hands it out as such) makes it keep the
        // body as sent; record() puts the type back.
        auto& request = const_cast<httplib::Request&>(req);
        const auto it = request.headers.find("Content-Type");
        if (it != request.headers.end() &&
            QByteArray::fromStdString(it->second).toLower().startsWith("multipart/")) {
            const std::string value = it->second;
            request.headers.erase(it);
            request.headers.emplace(stashedType, value);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto serve = [impl = m_impl.get()](const httplib::Request& req, httplib::Response& res) {
        impl->serve(req, res);
    };
    server.Get(".*", serve);
    server.Post(".*", serve);
    server.Put(".*", serve);
    server.Patch(".*", serve);
    server.Delete(".*", serve);
    server.Options(".*", serve);
    m_port = server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("FakeHttpServer: no free port on 127.0.0.1");
    m_impl->thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() does nothing to a server that is not listening yet, and the listener would then
    // wait for connections for ever.
    const auto deadline = std::chrono::steady_clock::now() + 10s * deadlineScale();
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

FakeHttpServer::~FakeHttpServer() {
    {
        std::lock_guard lock(m_impl->mutex);
        for (const auto& gate : m_impl->gates)
            gate->open();
        for (const auto& stream : m_impl->streams)
            stream->close();
    }
    m_impl->server.stop();
    if (m_impl->thread.joinable()) m_impl->thread.join();
}

QString FakeHttpServer::url(const QString& path) const {
    return QStringLiteral("http://%1:%2%3").arg(m_urlHost).arg(m_port).arg(path);
}

void FakeHttpServer::reply(const QByteArray& method, const QString& path, QList<Response> responses) {
    std::lock_guard lock(m_impl->mutex);
    auto& queue = m_impl->script[{method, path}];
    queue.assign(responses.begin(), responses.end());
}

void FakeHttpServer::setHandler(Handler handler) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->handler = std::move(handler);
}

QList<FakeHttpServer::Request> FakeHttpServer::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

FakeHttpServer::Request FakeHttpServer::request(qsizetype index) const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests.value(index);
}

qsizetype FakeHttpServer::requestCount() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests.size();
}

bool FakeHttpServer::waitForRequests(qsizetype count, std::chrono::milliseconds deadline) const {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, deadline * deadlineScale(),
                                    [&] { return m_impl->requests.size() >= count; });
}

int FakeHttpServer::inFlight() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->inFlight;
}

int FakeHttpServer::maxInFlight() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->maxInFlight;
}

bool FakeHttpServer::waitForInFlight(int count, std::chrono::milliseconds deadline) const {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, deadline * deadlineScale(),
                                    [&] { return m_impl->inFlight >= count; });
}

} // namespace talvoren::testing

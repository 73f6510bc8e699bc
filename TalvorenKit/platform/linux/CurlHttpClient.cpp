#include "platform/linux/CurlHttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <vector>

namespace talvoren {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* allowedProtocols = "http,https";

void initialiseCurl() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Scheme, host and port: what a key is tied to and what the connection limit counts.
QString originOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QLatin1String("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

void checkURL(const QUrl& url) {
    if (!url.isValid() || url.scheme().isEmpty()) throw HttpError(HttpError::Kind::badURL, url.toString());
    if (!isWebScheme(url)) throw HttpError(HttpError::Kind::unsupportedURL, url.scheme());
    if (url.host().isEmpty()) throw HttpError(HttpError::Kind::badURL, url.toString());
}

bool isHeaderSafe(const QByteArray& text) {
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

void checkHeaders(const HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        // A line break in a header would end it early and start another one of the sender's
        // choosing (a key pasted with a newline must not add headers to the request).
        if (name.isEmpty() || name.contains(':') || name.contains(' ') || !isHeaderSafe(name) ||
            !isHeaderSafe(value))
            throw HttpError(HttpError::Kind::invalidRequest, QString::fromLatin1(name));
    }
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpError errorFor(CURLcode code) {
    using Kind = HttpError::Kind;
    const QString detail = QString::fromUtf8(curl_easy_strerror(code));
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Every address and redirect target is checked for http and https before curl sees it, so
        // here curl refused what came back ("Received HTTP/0.9 when not allowed").
    case CURLE_WEIRD_SERVER_REPLY:
        return HttpError(Kind::badResponse, detail);
    case CURLE_URL_MALFORMAT:
        return HttpError(Kind::badURL, detail);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError(Kind::cannotFindHost, detail);
    case CURLE_COULDNT_CONNECT:
        return HttpError(Kind::cannotConnectToHost, detail);
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError(Kind::timedOut, detail);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return HttpError(Kind::secureConnectionFailed, detail);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return HttpError(Kind::connectionLost, detail);
    default:
        return HttpError(Kind::other, detail);
    }
}

QByteArray trimmed(const char* data, size_t size) {
    return QByteArray(data, static_cast<qsizetype>(size)).trimmed();
}

} // namespace

// DNS answers and TLS sessions are shared by every handle; connections are not (libcurl cannot
// share a connection cache between threads that transfer at the same time).
struct CurlHttpClient::Shared {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Shared() {
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Shared() { curl_share_cleanup(share); }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Shared*>(self)->locks[static_cast<size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Shared*>(self)->locks[static_cast<size_t>(data)].unlock();
    }
};

// One easy handle in a multi handle of its own; the multi handle keeps the open connections.
struct CurlHttpClient::Handle {
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    ~Handle() {
        curl_easy_cleanup(easy);
        curl_multi_cleanup(multi);
    }
};

struct CurlHttpClient::Host {
    std::mutex mutex;
    std::condition_variable freed;
    int inUse = 0;
    std::vector<std::unique_ptr<Handle>> idle;
};

// A taken connection slot of one origin and the handle that goes with it; both go back when the
// lease ends, whatever happened to the transfer.
class CurlHttpClient::Lease {
public:
    Lease(std::shared_ptr<Host> host, std::unique_ptr<Handle> handle)
        : m_host(std::move(host)), m_handle(std::move(handle)) {}
    Lease(Lease&&) = default;
    Lease(const Lease&) = delete;
    ~Lease() {
        if (!m_host) return;
        {
            std::lock_guard lock(m_host->mutex);
            --m_host->inUse;
            m_host->idle.push_back(std::move(m_handle));
        }
        m_host->freed.notify_one();
    }
    Handle& handle() { return *m_handle; }

private:
    std::shared_ptr<Host> m_host;
    std::unique_ptr<Handle> m_handle;
};

namespace {

// One request and its reply, without redirects.
struct Hop {
    QUrl url;
    const HttpRequest* request = nullptr; // method, headers and body of this hop
    const HttpChunkHandler* onChunk = nullptr;
    milliseconds idleTimeout{0};
    milliseconds resourceLeft{0};

    HttpResponse reply;
    qint64 earlierBytes = 0; // bodies of the exchange's earlier hops
    qint64 bodyBytes = 0;    // of this hop's final reply
    qint64 headerBytes = 0;  // of this hop, every block
    bool tooLarge = false;
    qint64 limitPassed = 0; // the ceiling the reply went past
    bool stoppedByHandler = false;
    std::exception_ptr handlerError;
    qint64 bodySent = 0; // of a body source
    bool idleExpired = false;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t uploaded = 0;
    curl_off_t downloaded = 0;

    bool followsRedirect() const { return isRedirect(reply.status) && reply.header("Location").has_value(); }
};

// Headers are kept whole in memory whatever the request; no service sends more than this.
constexpr qint64 maxHeaderBytes = 256 * 1024;
// A redirect's body is read only to be dropped: a line or two of text, also for a download that
// has no ceiling of its own.
constexpr qint64 maxRedirectBodyBytes = 64 * 1024;

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    const size_t length = size * count;
    hop->lastActivity = Clock::now();
    hop->headerBytes += qint64(length);
    if (hop->headerBytes > maxHeaderBytes) {
        hop->tooLarge = true;
        hop->limitPassed = maxHeaderBytes;
        return 0; // anything short of `length` ends the transfer
    }
    const QByteArray line = trimmed(data, length);
    if (line.startsWith("HTTP/")) {
        // Every status line starts a new header block (an interim 1xx reply comes before the
        // real one).
        const QList<QByteArray> words = line.split(' ');
        hop->reply.status = words.size() > 1 ? words[1].toInt() : 0;
        hop->reply.headers.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        hop->reply.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    const size_t length = size * count;
    hop->lastActivity = Clock::now();
    // The ceiling covers every reply of the exchange: a redirect whose body never ends would
    // otherwise hold it past any limit.
    const bool redirect = hop->followsRedirect();
    std::optional<qint64> room;  // for this reply's body
    std::optional<qint64> limit; // the ceiling that leaves that room
    if (const auto& ceiling = hop->request->maxReplyBytes) {
        room = *ceiling - hop->earlierBytes;
        limit = *ceiling;
    }
    if (redirect && (!room || maxRedirectBodyBytes < *room)) room = limit = maxRedirectBodyBytes;
    if (room) {
        // A promised length past the ceiling is refused before any of it is read.
        const qint64 promised = hop->bodyBytes == 0
                                    ? hop->reply.header("Content-Length").value_or("0").trimmed().toLongLong()
                                    : 0;
        hop->bodyBytes += qint64(length);
        if (hop->bodyBytes > *room || promised > *room) {
            hop->tooLarge = true;
            hop->limitPassed = *limit;
            return 0;
        }
    }
    if (redirect) return length;
    if (hop->onChunk) {
        bool more = false;
        try {
            more = (*hop->onChunk)(hop->reply, QByteArrayView(data, static_cast<qsizetype>(length)));
        } catch (...) {
            // Must not unwind through libcurl; rethrown once the transfer is taken down.
            hop->handlerError = std::current_exception();
        }
        if (!more) {
            hop->stoppedByHandler = true;
            return 0; // anything short of `length` ends the transfer
        }
        return length;
    }
    hop->reply.body.append(data, static_cast<qsizetype>(length));
    return length;
}

size_t onRead(char* into, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    HttpBodySource& source = *hop->request->bodySource;
    const qint64 wanted = std::min<qint64>(qint64(size * count), source.size() - hop->bodySent);
    if (wanted <= 0) return 0;
    qint64 got = 0;
    try {
        got = source.read(hop->bodySent, into, wanted);
    } catch (...) {
        hop->handlerError = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
    // A source that ends before its size would leave the server waiting for the rest.
    if (got <= 0) {
        hop->handlerError = std::make_exception_ptr(
            HttpError(HttpError::Kind::other, QStringLiteral("the request body ended early")));
        return CURL_READFUNC_ABORT;
    }
    hop->bodySent += got;
    return size_t(got);
}

int onSeek(void* user, curl_off_t offset, int origin) {
    auto* hop = static_cast<Hop*>(user);
    if (origin != SEEK_SET || offset < 0 || offset > hop->request->bodySource->size())
        return CURL_SEEKFUNC_CANTSEEK;
    hop->bodySent = qint64(offset);
    return CURL_SEEKFUNC_OK;
}

int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* hop = static_cast<Hop*>(user);
    if (hop->request->cancel.isCancelled()) return 1;
    const auto now = Clock::now();
    if (downloaded != hop->downloaded || uploaded != hop->uploaded) {
        hop->downloaded = downloaded;
        hop->uploaded = uploaded;
        hop->lastActivity = now;
    }
    if (now - hop->lastActivity > hop->idleTimeout) {
        hop->idleExpired = true;
        return 1;
    }
    return 0;
}

struct HeaderList {
    curl_slist* list = nullptr;
    void add(const QByteArray& line) { list = curl_slist_append(list, line.constData()); }
    ~HeaderList() { curl_slist_free_all(list); }
};

} // namespace

CurlHttpClient::CurlHttpClient(const Limits& limits) : m_limits(limits) {
    initialiseCurl();
    m_shared = std::make_unique<Shared>();
}

CurlHttpClient::~CurlHttpClient() {
    // Handles use the share; they go first.
    m_hosts.clear();
}

HttpResponse CurlHttpClient::perform(const HttpRequest& request) {
    return run(request, nullptr);
}

HttpResponse CurlHttpClient::stream(const HttpRequest& request, const HttpChunkHandler& onChunk) {
    return run(request, &onChunk);
}

CurlHttpClient::Lease CurlHttpClient::acquire(const QString& origin, const CancellationToken& cancel) {
    std::shared_ptr<Host> host;
    {
        std::lock_guard lock(m_hostsMutex);
        auto& slot = m_hosts[origin];
        if (!slot) slot = std::make_shared<Host>();
        host = slot;
    }
    // Registered before the host's lock is taken: an already cancelled token runs the callback at
    // once, and the callback takes that lock.
    const auto wake = cancel.onCancel([host] {
        std::lock_guard lock(host->mutex);
        host->freed.notify_all();
    });
    std::unique_ptr<Handle> handle;
    {
        std::unique_lock lock(host->mutex);
        host->freed.wait(
            lock, [&] { return cancel.isCancelled() || host->inUse < m_limits.maxConnectionsPerHost; });
        if (cancel.isCancelled()) throw Cancelled();
        ++host->inUse;
        if (!host->idle.empty()) {
            handle = std::move(host->idle.back());
            host->idle.pop_back();
        }
    }
    if (!handle) {
        handle = std::make_unique<Handle>();
        curl_easy_setopt(handle->easy, CURLOPT_SHARE, m_shared->share);
    }
    return Lease(std::move(host), std::move(handle));
}

namespace {

void runHop(CURLM* multi, CURL* easy, Hop& hop) {
    const HttpRequest& request = *hop.request;
    curl_easy_reset(easy);

    const QByteArray url = hop.url.toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, allowedProtocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, allowedProtocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(hop.idleTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<qint64>(1, hop.resourceLeft.count())));

    HeaderList headers;
    for (const auto& [name, value] : request.headers)
        headers.add(value.isEmpty() ? name + ';' : name + ": " + value);
    // libcurl would otherwise add headers of its own choosing: a form type for bodies and an
    // Expect that makes some servers stall.
    headers.add("Expect:");
    const QByteArray method = request.method.toUpper();
    const bool sendsBody =
        !(method == "GET" && request.body.isEmpty() && !request.bodySource) && method != "HEAD";
    if (sendsBody && !request.header("Content-Type")) headers.add("Content-Type:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);

    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (!sendsBody) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.bodySource) {
        // Read from the source as the connection takes it: never a whole copy in memory.
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.bodySource->size()));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &onRead);
        curl_easy_setopt(easy, CURLOPT_READDATA, &hop);
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &onSeek);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, &hop);
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.constData());
    } else {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.constData());
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.constData());
    }

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &hop);

    hop.reply.url = hop.url;
    hop.lastActivity = Clock::now();
    curl_multi_add_handle(multi, easy);
    std::optional<CURLcode> result;
    {
        // The progress callback sees the token too, but libcurl calls it only about once a
        // second while nothing moves; the wake-up ends the wait at once.
        const auto wake = request.cancel.onCancel([multi = multi] { curl_multi_wakeup(multi); });
        while (!result) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued))
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                    result = message->data.result;
            if (result || running == 0) break;
            if (request.cancel.isCancelled()) break;
            const auto idle = Clock::now() - hop.lastActivity;
            if (idle > hop.idleTimeout) {
                hop.idleExpired = true;
                break;
            }
            const auto left =
                std::chrono::duration_cast<milliseconds>(hop.idleTimeout - idle) + milliseconds(1);
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<qint64>(left.count(), 1000)),
                            nullptr);
        }
    }
    curl_multi_remove_handle(multi, easy);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);

    if (hop.handlerError) std::rethrow_exception(hop.handlerError);
    if (request.cancel.isCancelled()) throw Cancelled();
    if (hop.tooLarge) throw HttpError::tooLarge(hop.limitPassed);
    if (hop.idleExpired)
        throw HttpError(HttpError::Kind::timedOut,
                        QStringLiteral("no data for %1 ms").arg(hop.idleTimeout.count()));
    if (hop.stoppedByHandler) return;
    if (!result) throw HttpError(HttpError::Kind::other, QStringLiteral("transfer ended without a result"));
    if (*result != CURLE_OK) throw errorFor(*result);
}

} // namespace

HttpResponse CurlHttpClient::run(const HttpRequest& original, const HttpChunkHandler* onChunk) {
    checkURL(original.url);
    checkHeaders(original.headers);
    original.cancel.throwIfCancelled();

    HttpRequest request = original;
    const auto deadline = Clock::now() + m_limits.resourceTimeout;
    const milliseconds idleTimeout = request.timeout.value_or(m_limits.requestTimeout);
    qint64 received = 0;
    for (int redirects = 0;; ++redirects) {
        Hop hop;
        hop.earlierBytes = received;
        hop.url = request.url;
        hop.request = &request;
        hop.onChunk = onChunk;
        hop.idleTimeout = idleTimeout;
        hop.resourceLeft = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (hop.resourceLeft <= milliseconds(0))
            throw HttpError(HttpError::Kind::timedOut, QStringLiteral("transfer took too long"));
        {
            Lease lease = acquire(originOf(request.url), request.cancel);
            runHop(lease.handle().multi, lease.handle().easy, hop);
        }
        if (!hop.followsRedirect() || hop.stoppedByHandler) return hop.reply;
        received += hop.bodyBytes;

        if (redirects >= m_limits.maxRedirects) throw HttpError(HttpError::Kind::tooManyRedirects);
        const QUrl next = request.url.resolved(QUrl::fromEncoded(*hop.reply.header("Location")));
        checkURL(next);
        // The key was given for one server; a redirect elsewhere must not carry it along, and it
        // stays dropped for any later hop.
        if (originOf(next) != originOf(request.url)) request.removeHeader("Authorization");
        const QByteArray method = request.method.toUpper();
        if ((hop.reply.status == 303 && method != "HEAD") ||
            ((hop.reply.status == 301 || hop.reply.status == 302) && method == "POST")) {
            request.method = "GET";
            request.body.clear();
            request.bodySource.reset();
            request.removeHeader("Content-Type");
        }
        // What the user said or wrote goes only to the host it was given for.
        const bool carriesBody =
            (!request.body.isEmpty() || request.bodySource) && request.method.toUpper() != "GET";
        if (carriesBody && next.host().compare(request.url.host(), Qt::CaseInsensitive) != 0)
            throw HttpError::redirectRefused(next.host());
        request.url = next;
    }
}

std::unique_ptr<HttpClient> HttpClients::create(const HttpClient::Limits& limits) {
    return std::make_unique<CurlHttpClient>(limits);
}

} // namespace talvoren

#pragma once

#include "platform/HttpClient.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>

namespace talvoren {

// HttpClient on libcurl. Each transfer runs on the calling thread in a multi handle of its own,
// so a cancelled token can wake the wait at once. Finished handles go back to a small pool per
// origin, and with them their open connections; the pool's size is the per-host limit.
// Redirects are followed here rather than by libcurl, so that every hop passes the same checks
// (scheme, origin of the key, connection limit of the new host).
class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(const Limits& limits);
    ~CurlHttpClient() override;

    HttpResponse perform(const HttpRequest& request) override;
    HttpResponse stream(const HttpRequest& request, const HttpChunkHandler& onChunk) override;

private:
    struct Handle;
    struct Host;
    class Lease;
    HttpResponse run(const HttpRequest& request, const HttpChunkHandler* onChunk);
    Lease acquire(const QString& origin, const CancellationToken& cancel);

    Limits m_limits;
    struct Shared;
    std::unique_ptr<Shared> m_shared;
    std::mutex m_hostsMutex;
    std::map<QString, std::shared_ptr<Host>> m_hosts;
};

} // namespace talvoren

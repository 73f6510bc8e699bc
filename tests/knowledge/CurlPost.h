#pragma once

#include <QByteArray>
#include <QList>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace talvoren::testing {

// One POST of /mcp on 127.0.0.1 through libcurl, the HTTP client many programs are built on: it
// frames the body as it does for them (Expect: 100-continue for larger bodies, chunked when the
// length is not given).
struct CurlAnswer {
    long status = 0;
    QByteArray body;
    CURLcode result = CURLE_OK;
};

struct CurlRequest {
    QByteArray body;
    QList<QByteArray> headers;
    // Sent as a chunked body of pieces of this size, its length not given.
    qsizetype chunk = 0;
    // How long libcurl waits for "100 Continue" before it sends the body anyway; long, so that a
    // server that never answers the expectation makes the request fail rather than slow.
    long continueWaitMs = 60'000;
    long timeoutMs = 30'000;
};

inline CurlAnswer curlPost(int port, const CurlRequest& request) {
    struct Reader {
        const QByteArray* body;
        qsizetype at = 0;
        qsizetype chunk = 0;
    } reader{&request.body, 0, request.chunk};
    CurlAnswer answer;
    CURL* curl = curl_easy_init();
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(port) + "/mcp";
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeoutMs);
    curl_easy_setopt(curl, CURLOPT_EXPECT_100_TIMEOUT_MS, request.continueWaitMs);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    for (const QByteArray& header : request.headers)
        headers = curl_slist_append(headers, header.constData());
    if (request.chunk > 0) {
        headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
        curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION,
                         +[](char* buffer, size_t size, size_t count, void* data) -> size_t {
                             auto* r = static_cast<Reader*>(data);
                             const qsizetype n = std::min({qsizetype(size * count), r->chunk,
                                                           r->body->size() - r->at});
                             std::memcpy(buffer, r->body->constData() + r->at, size_t(n));
                             r->at += n;
                             return size_t(n);
                         });
    } else {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<QByteArray*>(out)->append(data, qsizetype(size * count));
        return size * count;
    });
    answer.result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

} // namespace talvoren::testing

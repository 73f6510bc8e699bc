/*
 * Drives the HTTP client against small servers inside the test process and checks both ends: what
 * the call returned or threw, and what the servers recorded as received. A typical test scripts a
 * reply for a method and path, builds a request, runs it through perform or stream, then reads the
 * server's request log. The fixture gives each test its own server and client, so counts start at
 * zero. Tests that hold a reply back or feed it in pieces run the blocking call on a second
 * thread, and must open the gate or close the body before they wait for calls that depend on it.
 */
#include "platform/HttpClient.h"

#include "support/FakeHttpServer.h"
#include "support/NotHttpServer.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

using namespace talvoren;
using namespace talvoren::testing;
using namespace std::chrono_literals;
using Response = FakeHttpServer::Response;

namespace {

// Sets the address and method and leaves the rest at the defaults of HttpRequest, so a test that
// depends on a timeout, a ceiling or a body sets it on the result.
HttpRequest requestTo(const QString& url, const QByteArray& method = "GET") {
    HttpRequest r;
    r.url = QUrl(url);
    r.method = method;
    return r;
}

// Turns a thrown HttpError into its kind so a test can compare it in one line. Other exception
// types pass through and fail the calling test.
HttpError::Kind failureOf(HttpClient& client, const HttpRequest& request) {
    try {
        client.perform(request);
    } catch (const HttpError& e) {
        return e.kind();
    }
    // A call that succeeds is recorded as a failure here, and the kind returned below matches none
    // that the tests expect, so the caller's own comparison fails as well.
    ADD_FAILURE() << "no transport error for " << request.url.toString().toStdString();
    return HttpError::Kind::other;
}

// GoogleTest builds a new fixture object for each test, which is why tests can compare
// requestCount() with absolute numbers. Members are destroyed in reverse order, so the client goes
// before the server it talked to.
class HttpClientTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    std::unique_ptr<HttpClient> client = HttpClients::create();
};

} // namespace

TEST_F(HttpClientTest, SendsExactlyWhatTheRequestSays) {
    server.reply("POST", "/v1/things", Response::json(R"({"ok":true})", 201));
    server.reply("PUT", "/v1/things", Response::text("", 204));
    server.reply("GET", "/v1/things", Response::text("plain", 200));

    struct Case {
        QByteArray method;
        QByteArray body;
        // Empty means the request sets no type, and the server must then see no such header at
        // all.
        std::optional<QByteArray> contentType;
        int status;
        QByteArray replyBody;
    };
    const Case cases[] = {
        {"POST", R"({"a":1})", "application/json", 201, R"({"ok":true})"},
        {"PUT", "raw bytes", std::nullopt, 204, ""},
        {"GET", "", std::nullopt, 200, "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.toStdString());
        HttpRequest request = requestTo(server.url("/v1/things?x=1"), c.method);
        request.body = c.body;
        request.setHeader("X-Custom", "value with spaces");
        // Set in lower case here and looked up as Content-Type below: header names match whatever
        // their case.
        if (c.contentType) request.setHeader("content-type", *c.contentType);

        // The count before the call is also the index of the request about to be recorded: for the
        // second case it is 1, and request(1) is the PUT.
        const qsizetype before = server.requestCount();
        const HttpResponse response = client->perform(request);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.replyBody);
        EXPECT_EQ(response.url, request.url);

        ASSERT_EQ(server.requestCount(), before + 1);
        const auto seen = server.request(before);
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.path, "/v1/things");
        EXPECT_EQ(seen.target, "/v1/things?x=1");
        EXPECT_EQ(seen.body, c.body);
        EXPECT_EQ(seen.header("X-Custom"), "value with spaces");
        // Nothing of the transport's own choosing: no form type for a typeless body, no Expect.
        EXPECT_EQ(seen.header("Content-Type"), c.contentType);
        EXPECT_FALSE(seen.header("Expect"));
    }
}

TEST_F(HttpClientTest, ErrorStatusesAreRepliesNotFailures) {
    for (const int status : {400, 401, 404, 429, 500, 503}) {
        // Scripts the same path again with the next status, so each round of the loop meets its
        // own reply.
        server.reply("GET", "/status", Response::text("why: " + QByteArray::number(status), status));
        const HttpResponse response = client->perform(requestTo(server.url("/status")));
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, "why: " + QByteArray::number(status));
        EXPECT_EQ(response.header("content-type"), "text/plain");
    }
}

TEST_F(HttpClientTest, RequestsNothingButHttpAndHttps) {
    const struct {
        QString url;
        HttpError::Kind kind;
    } cases[] = {
        {"file:///etc/passwd", HttpError::Kind::unsupportedURL},
        {"ftp://127.0.0.1:" + QString::number(server.port()) + "/x", HttpError::Kind::unsupportedURL},
        {"gopher://127.0.0.1/", HttpError::Kind::unsupportedURL},
        {"dict://127.0.0.1:" + QString::number(server.port()) + "/", HttpError::Kind::unsupportedURL},
        {"/models", HttpError::Kind::badURL},
        {"http:///models", HttpError::Kind::badURL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(failureOf(*client, requestTo(c.url)), c.kind);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(HttpClientTest, RedirectsToOtherSchemesAreRefused) {
    // The scheme rule has to hold for the Location of a reply too, not just for the address the
    // caller gave. The first hop is plain HTTP and succeeds, so the error can come only from the
    // target.
    for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/x", "scp://127.0.0.1/x"}) {
        SCOPED_TRACE(target);
        server.reply("GET", "/hop", Response::redirect(QString::fromLatin1(target), 302));
        EXPECT_EQ(failureOf(*client, requestTo(server.url("/hop"))), HttpError::Kind::unsupportedURL);
    }
}

TEST_F(HttpClientTest, TheKeyGoesOnlyToTheOriginItWasSetFor) {
    // Same host with a different port, which makes it another origin: the body may go there but
    // the Authorization header may not.
    FakeHttpServer otherPort;
    otherPort.reply("POST", "/landing", Response::json(R"({"where":"other port"})"));
    server.reply("POST", "/landing", Response::json(R"({"where":"same"})"));

    // Another host gets neither the key nor the body: see the test below.
    const struct {
        const char* name;
        FakeHttpServer* target;
        bool keepsKey;
    } cases[] = {
        {"same origin", &server, true},
        {"other port", &otherPort, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("POST", "/start", Response::redirect(c.target->url("/landing"), 307));
        HttpRequest request = requestTo(server.url("/start"), "POST");
        request.setHeader("Authorization", "Bearer sk-secret");
        request.setHeader("Content-Type", "application/json");
        request.body = "{}";
        // Counted on the target, which in the first case is also the server that redirects. Its
        // count then grows by two, /start and /landing, while the other port's grows by one, hence
        // the check for greater rather than for one more.
        const qsizetype before = c.target->requestCount();

        const HttpResponse response = client->perform(request);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.url, QUrl(c.target->url("/landing")));

        ASSERT_GT(c.target->requestCount(), before);
        const auto landed = c.target->requests().last();
        EXPECT_EQ(landed.path, "/landing");
        EXPECT_EQ(landed.method, "POST"); // 307 keeps the method and body
        EXPECT_EQ(landed.body, "{}");
        if (c.keepsKey)
            EXPECT_EQ(landed.header("Authorization"), "Bearer sk-secret");
        else
            EXPECT_FALSE(landed.header("Authorization"));
    }
}

TEST_F(HttpClientTest, TheKeyStaysDroppedWhenARedirectComesBack) {
    // The name differs from the host in the fixture server's addresses, so the client treats this
    // as another host. The request is a GET without a body, so the redirect there is followed.
    FakeHttpServer otherHost(QStringLiteral("localhost"));
    server.reply("GET", "/start", Response::redirect(otherHost.url("/bounce")));
    otherHost.reply("GET", "/bounce", Response::redirect(server.url("/home")));
    server.reply("GET", "/home", Response::text("home"));
    HttpRequest request = requestTo(server.url("/start"));
    request.setHeader("Authorization", "Bearer sk-secret");

    EXPECT_EQ(client->perform(request).body, "home");
    // The fixture server sees the first and last of the three hops: request 0 is /start with the
    // key, request 1 is /home. The last assertion is the point of the test: being back at the
    // first origin does not restore a header dropped on the way.
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_TRUE(server.request(0).header("Authorization"));
    EXPECT_FALSE(otherHost.request(0).header("Authorization"));
    EXPECT_FALSE(server.request(1).header("Authorization"));
}

TEST_F(HttpClientTest, RedirectsFollowTheStatusRules) {
    // The same path answers differently by method, so the reply body alone tells which method
    // arrived after the redirect.
    server.reply("POST", "/landing", Response::text("posted"));
    server.reply("GET", "/landing", Response::text("got"));
    const struct {
        int status;
        QByteArray method;
        QByteArray body;
    } cases[] = {
        {301, "GET", ""},         {302, "GET", ""},         {303, "GET", ""},
        {307, "POST", "payload"}, {308, "POST", "payload"},
    };
    // A 301, 302 or 303 turns the POST into a GET without a body; 307 and 308 repeat it unchanged.
    // The Location is a bare path, so the client also has to resolve it against the address it
    // asked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.reply("POST", "/form", Response::redirect(QStringLiteral("/landing"), c.status));
        HttpRequest request = requestTo(server.url("/form"), "POST");
        request.body = "payload";
        request.setHeader("Content-Type", "text/plain");
        const HttpResponse response = client->perform(request);
        EXPECT_EQ(response.body, c.method == "GET" ? "got" : "posted");
        const auto landed = server.requests().last();
        EXPECT_EQ(landed.method, c.method);
        EXPECT_EQ(landed.body, c.body);
    }
}

// A body made on request, counting how often it was read from its start.
class CountedBody final : public HttpBodySource {
public:
    // failAt is a byte offset past which reads throw; the default of -1 turns that off.
    explicit CountedBody(QByteArray bytes, qint64 failAt = -1)
        : m_bytes(std::move(bytes)), m_failAt(failAt) {}
    qint64 size() const override { return m_bytes.size(); }
    // The caller keeps offset within size(). At the end of the data the count is cut to what is
    // left, so a read there may return fewer bytes than were asked for, and 0 exactly at the end.
    qint64 read(qint64 offset, char* into, qint64 length) override {
        // A read at offset 0 marks a new pass over the body, so sending it again after a redirect
        // raises the count to 2.
        if (offset == 0) ++starts;
        // Compares the end of the requested range, not the bytes available. With failAt at 204800,
        // a read of 65536 bytes at 131072 ends at 196608 and passes; the next one would end at
        // 262144 and throws.
        if (m_failAt >= 0 && offset + length > m_failAt) throw std::runtime_error("the disk went away");
        const qint64 count = std::min(length, m_bytes.size() - offset);
        std::memcpy(into, m_bytes.constData() + offset, size_t(count));
        return count;
    }
    int starts = 0;

private:
    QByteArray m_bytes;
    qint64 m_failAt;
};

TEST_F(HttpClientTest, ABodyReadWhileSentArrivesWholeAndAgainAfterARedirect) {
    // Three bytes over 1 MB, so reads in blocks of a power of two end with a short one. The loop
    // below fills the whole array before it is used.
    QByteArray bytes(1024 * 1024 + 3, Qt::Uninitialized);
    // i * 7 alone repeats every 256 bytes, which could hide a block sent twice or out of place.
    // The second term shifts the pattern by one each 1000 bytes: bytes 0 and 1024 would both be 0,
    // and with it they are 0 and 1.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 1000);
    server.reply("POST", "/landing", Response::text("posted"));
    server.reply("GET", "/landing", Response::text("got"));
    for (const int status : {307, 303}) {
        SCOPED_TRACE(status);
        server.reply("POST", "/form", Response::redirect(QStringLiteral("/landing"), status));
        HttpRequest request = requestTo(server.url("/form"), "POST");
        request.setHeader("Content-Type", "application/octet-stream");
        auto body = std::make_shared<CountedBody>(bytes);
        request.bodySource = body;
        const HttpResponse response = client->perform(request);
        const auto requests = server.requests();
        // Each call leaves two requests in the log, so the one before the last is the POST to
        // /form and the last is what reached /landing.
        const auto first = requests.at(requests.size() - 2);
        EXPECT_EQ(first.body, bytes);
        EXPECT_EQ(first.header("Content-Length"), QByteArray::number(bytes.size()));
        // 307 keeps method and body, so the body is read again from its start; 303 drops it.
        EXPECT_EQ(response.body, status == 307 ? "posted" : "got");
        EXPECT_EQ(requests.last().body, status == 307 ? bytes : QByteArray());
        EXPECT_EQ(body->starts, status == 307 ? 2 : 1);
    }

    // A source that fails part-way ends the call with its own error.
    server.reply("POST", "/upload", Response::text("never"));
    HttpRequest request = requestTo(server.url("/upload"), "POST");
    request.bodySource = std::make_shared<CountedBody>(bytes, 200 * 1024);
    EXPECT_THROW(client->perform(request), std::runtime_error);
}

// What the user said or wrote goes only to the host it was sent to: a redirect elsewhere that
// would carry it along is not followed, and the error names the host.
TEST_F(HttpClientTest, TheBodyIsNotSentOnToAnotherHost) {
    FakeHttpServer otherHost(QStringLiteral("localhost"));
    FakeHttpServer otherPort;
    for (FakeHttpServer* s : {&otherHost, &otherPort, &server}) {
        s->reply("POST", "/landing", Response::text("posted"));
        s->reply("GET", "/landing", Response::text("got"));
    }
    // The body is judged by host, whereas the key in the tests above is judged by origin: another
    // port of the same host still gets the body. A 303 may go to another host because it carries
    // no body along. An empty `refused` means the redirect has to be followed.
    const struct {
        const char* name;
        int status;
        FakeHttpServer* target;
        bool streamedBody;
        std::optional<QString> refused; // the host the error names
    } cases[] = {
        {"307 to another host", 307, &otherHost, false, QStringLiteral("localhost")},
        {"308 of audio to another host", 308, &otherHost, true, QStringLiteral("localhost")},
        {"303 to another host leaves the body behind", 303, &otherHost, false, std::nullopt},
        {"307 to another port of the same host", 307, &otherPort, true, std::nullopt},
        {"307 on the same server", 307, &server, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("POST", "/v1/audio/transcriptions",
                     Response::redirect(c.target->url("/landing"), c.status));
        HttpRequest request = requestTo(server.url("/v1/audio/transcriptions"), "POST");
        request.setHeader("Content-Type", "application/octet-stream");
        if (c.streamedBody)
            request.bodySource = std::make_shared<CountedBody>(QByteArray(4096, 'v'));
        else
            request.body = "the user's words";
        const qsizetype before = c.target->requestCount();
        try {
            const HttpResponse response = client->perform(request);
            EXPECT_FALSE(c.refused) << "followed to " << response.url.toString().toStdString();
            EXPECT_EQ(response.body, c.status == 303 ? "got" : "posted");
            ASSERT_GT(c.target->requestCount(), before);
            if (c.status == 303) {
                EXPECT_EQ(c.target->requests().last().body, QByteArray());
            }
        } catch (const HttpError& e) {
            // Stops the test for a case that expected no refusal, since the message check below
            // reads the value of `refused`.
            ASSERT_TRUE(c.refused) << e.what();
            EXPECT_EQ(e.kind(), HttpError::Kind::redirectRefused);
            EXPECT_EQ(e.message(),
                      QStringLiteral("The server sent the request on to %1, so it wasn't sent there")
                          .arg(*c.refused));
            // Exact equality works here because the refused target is not the server that
            // redirects, so its count must not move at all.
            EXPECT_EQ(c.target->requestCount(), before);
        }
    }
}

TEST_F(HttpClientTest, EndlessRedirectsStop) {
    server.reply("GET", "/loop", Response::redirect(QStringLiteral("/loop")));
    EXPECT_EQ(failureOf(*client, requestTo(server.url("/loop"))), HttpError::Kind::tooManyRedirects);
    // The first request plus one for each redirect followed: a limit of 5 would give 6 requests.
    // The redirect in the last reply is the one that raises the error.
    EXPECT_EQ(server.requestCount(), HttpClient::Limits().maxRedirects + 1);
}

TEST_F(HttpClientTest, HeadersThatWouldBreakTheFramingAreNeverSent) {
    // A line break inside a value would end the header and begin another, and one at the end is
    // refused as well rather than trimmed. The last value passes its length of 3, because a C
    // string would end at the zero byte. The count of 0 below shows the check comes before
    // anything is sent.
    for (const QByteArray& value :
         {QByteArray("key\r\nX-Injected: 1"), QByteArray("key\n"), QByteArray("a\0b", 3)}) {
        HttpRequest request = requestTo(server.url("/models"));
        request.setHeader("Authorization", "Bearer " + value);
        EXPECT_EQ(failureOf(*client, request), HttpError::Kind::invalidRequest);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(HttpClientTest, StreamsTheBodyPieceByPiece) {
    auto body = std::make_shared<BodyStream>();
    server.reply("GET", "/events", Response::streamed(body));

    std::mutex mutex;
    std::condition_variable arrived;
    QList<QByteArray> pieces;
    int status = 0;
    // stream blocks until the reply ends, so it runs on its own thread while this one feeds the
    // body and watches what arrives.
    auto result = std::async(std::launch::async, [&] {
        return client->stream(requestTo(server.url("/events")),
                              [&](const HttpResponse& head, QByteArrayView chunk) {
                                  // status and pieces are written here and read by the waiting
                                  // test thread, so both sides take the mutex.
                                  std::lock_guard lock(mutex);
                                  status = head.status;
                                  // The view owns no bytes, so the chunk is copied to outlive this
                                  // call.
                                  pieces << chunk.toByteArray();
                                  arrived.notify_all();
                                  return true;
                              });
    });
    // Each piece must reach the handler while the reply is still open.
    for (const QByteArray& piece : {QByteArray("data: one\n\n"), QByteArray("data: two\n\n")}) {
        body->write(piece);
        std::unique_lock lock(mutex);
        // Compares the end of everything joined so far, since a piece may reach the handler split
        // over several chunks.
        ASSERT_TRUE(arrived.wait_for(lock, 10s * talvoren::testing::deadlineScale(),
                                     [&] { return pieces.join().endsWith(piece); }));
    }
    // Ends the reply. Without it stream would go on waiting, and so would the get() below.
    body->close();
    const HttpResponse head = result.get();
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(status, 200);
    // The bytes went to the handler, so the returned response carries the head alone. get() has
    // joined the call by now, which is why pieces is read below without the lock.
    EXPECT_TRUE(head.body.isEmpty());
    EXPECT_EQ(pieces.join(), "data: one\n\ndata: two\n\n");
}

TEST_F(HttpClientTest, AHandlerCanEndTheStreamEarly) {
    auto body = std::make_shared<BodyStream>();
    server.reply("GET", "/events", Response::streamed(body));
    // Written but not closed: the reply stays open, so the call can return only because the
    // handler said false. That counts as a normal end and gives back the head instead of an error.
    body->write("data: [DONE]\n\n");
    int calls = 0;
    const HttpResponse head =
        client->stream(requestTo(server.url("/events")), [&](const HttpResponse&, QByteArrayView) {
            ++calls;
            return false;
        });
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(calls, 1);
}

TEST_F(HttpClientTest, CancellingStopsAWaitingTransferAtOnce) {
    auto gate = std::make_shared<Gate>();
    server.reply("GET", "/slow", Response::text("late").held(gate));
    HttpRequest request = requestTo(server.url("/slow"));
    request.timeout = 1h; // only the cancel can end it

    auto result = std::async(std::launch::async, [&] { client->perform(request); });
    // Waits until the request has reached the server, so that the cancel meets a transfer already
    // waiting for its reply rather than one not yet begun.
    ASSERT_TRUE(server.waitForRequests(1));
    request.cancel.cancel();
    EXPECT_THROW(result.get(), Cancelled);
    // Opened after the call has ended, so the held reply cannot be what ended it.
    gate->open();

    // A token cancelled before the call sends nothing.
    EXPECT_THROW(client->perform(request), Cancelled);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(HttpClientTest, NoDataWithinTheTimeOutIsATimeOut) {
    auto gate = std::make_shared<Gate>();
    server.reply("GET", "/slow", Response::text("late").held(gate));
    HttpRequest request = requestTo(server.url("/slow"));
    // The gate opens only after the failure has been checked, so the reply cannot arrive in time
    // and win the race.
    request.timeout = 200ms;
    EXPECT_EQ(failureOf(*client, request), HttpError::Kind::timedOut);
    gate->open();
}

TEST_F(HttpClientTest, ARefusedConnectionIsATransportError) {
    int port = 0;
    {
        // Borrows a port from a server that is gone again at the closing brace; the number
        // outlives it and nothing listens there any more.
        FakeHttpServer gone;
        port = gone.port();
    }
    EXPECT_EQ(failureOf(*client, requestTo(QStringLiteral("http://127.0.0.1:%1/").arg(port))),
              HttpError::Kind::cannotConnectToHost);
}

TEST_F(HttpClientTest, APeerThatDoesNotSpeakHttpGaveABadResponse) {
    for (const QByteArray& reply :
         {QByteArray("SSH-2.0-OpenSSH_9.2\r\n"), QByteArray("\x15\x03\x01\x00\x02\x02\x46")}) {
        // Connecting works here, unlike in the test above, so the error has to come from the
        // reply, which does not begin as HTTP does.
        NotHttpServer peer(reply);
        EXPECT_EQ(failureOf(*client, requestTo(peer.url())), HttpError::Kind::badResponse)
            << reply.toHex().constData();
    }
}

TEST_F(HttpClientTest, AtMostFourConnectionsPerHostAtOnce) {
    FakeHttpServer otherHost(QStringLiteral("localhost"));
    auto gate = std::make_shared<Gate>();
    server.reply("GET", "/held", Response::text("ok").held(gate));
    otherHost.reply("GET", "/free", Response::text("free"));

    // Six calls share one client. Four reach the server and are held there by the gate, and the
    // other two queue inside the client.
    std::vector<std::future<HttpResponse>> calls;
    for (int i = 0; i < 6; ++i)
        calls.push_back(
            std::async(std::launch::async, [&] { return client->perform(requestTo(server.url("/held"))); }));
    ASSERT_TRUE(server.waitForInFlight(4));
    // Another host is not held up by the full one.
    EXPECT_EQ(client->perform(requestTo(otherHost.url("/free"))).body, "free");
    // The other two wait for a free slot; give them the chance to (wrongly) arrive.
    EXPECT_FALSE(server.waitForRequests(5, 300ms));

    gate->open();
    for (auto& call : calls)
        EXPECT_EQ(call.get().body, "ok");
    // The queued two were delayed, not dropped: 4 + 2 requests arrive in the end. The peak is read
    // last so that it also covers the moment when freed connections are handed on.
    EXPECT_EQ(server.requestCount(), 6);
    EXPECT_EQ(server.maxInFlight(), 4);
}

TEST_F(HttpClientTest, CancellingAlsoEndsTheWaitForAFreeConnection) {
    auto gate = std::make_shared<Gate>();
    server.reply("GET", "/held", Response::text("ok").held(gate));
    std::vector<std::future<HttpResponse>> busy;
    // Takes up all four connections to this host, so the next call has to queue.
    for (int i = 0; i < 4; ++i)
        busy.push_back(
            std::async(std::launch::async, [&] { return client->perform(requestTo(server.url("/held"))); }));
    ASSERT_TRUE(server.waitForInFlight(4));

    HttpRequest queued = requestTo(server.url("/held"));
    auto waiting = std::async(std::launch::async, [&] { client->perform(queued); });
    // This may land before the call starts or while it queues; both must end in Cancelled. The
    // result is collected before the gate opens, so a freed connection cannot be what ended the
    // wait.
    queued.cancel.cancel();
    EXPECT_THROW(waiting.get(), Cancelled);

    gate->open();
    for (auto& call : busy)
        EXPECT_EQ(call.get().status, 200);
    // Just the four held calls: the cancelled one was not sent later, when connections came free.
    EXPECT_EQ(server.requestCount(), 4);
}

// Every reply has a ceiling: past it the transfer stops with an error that says so, whether the
// length was promised up front, sent chunked, or handed to a stream.
TEST_F(HttpClientTest, AReplyPastItsCeilingIsRefused) {
    constexpr qint64 mb = 1024 * 1024;
    // Returns a function that builds the reply when its case runs, so the table below does not
    // hold the large bodies, one of them over 32 MB, at the same time.
    const auto text = [](qint64 size) { return [size] { return Response::text(QByteArray(size, 'a')); }; };
    const auto chunked = [] { // 2.5 MB without a promised length
        auto body = std::make_shared<BodyStream>();
        for (int i = 0; i < 40; ++i)
            body->write(QByteArray(64 * 1024, 'c'));
        body->close();
        return Response::streamed(body);
    };
    const auto manyHeaders = [] {
        Response r = Response::text("tiny");
        // 300 headers of 1000 bytes come to at least 300000 bytes, past the 256 KB (262144 bytes)
        // allowed for headers, while the body is tiny and the ceiling of 1 MB is not reached.
        for (int i = 0; i < 300; ++i)
            r.headers.append({"X-Filler-" + QByteArray::number(i), QByteArray(1000, 'h')});
        return r;
    };
    // Redirects to /after, which answers 80 KB.
    const auto redirect = [](std::function<Response()> body) {
        // Takes a reply built by one of the functions above and makes it a 302, keeping its body,
        // so that the bytes of the redirect itself can be measured against the limits.
        return [body] {
            Response r = body();
            r.status = 302;
            r.headers.append({QByteArray("Location"), QByteArray("/after")});
            return r;
        };
    };
    const auto endless = [] {
        return Response::endless(std::make_shared<std::atomic<qint64>>(0), qint64(1) << 30);
    };
    server.reply("GET", "/after", Response::text(QByteArray(80 * 1024, 'f')));
    const auto larger = [](const char* size) {
        return QStringLiteral("The server's reply was larger than %1, so it wasn't read")
            .arg(QLatin1String(size));
    };
    // The ceiling is inclusive: a reply of exactly 1 MB passes. A redirect's own body has a fixed
    // limit of 64 KB, even where the request sets no ceiling, and it also counts toward the
    // request's total. A 40 KB redirect followed by 80 KB makes 120 KB: refused at 100 KB, though
    // either part alone would fit, and accepted at 120 KB.
    const struct {
        const char* name;
        std::function<Response()> response;
        std::optional<qint64> ceiling;
        bool stream;
        std::optional<QString> error; // none: the whole reply is read
    } cases[] = {
        {"promised length past it", text(2 * mb), mb, false, larger("1 MB")},
        {"exactly the ceiling", text(mb), mb, false, std::nullopt},
        {"chunked past it", chunked, 2 * mb, false, larger("2 MB")},
        {"streamed past it", chunked, 2 * mb, true, larger("2 MB")},
        {"a small ceiling", text(5000), 4096, false, larger("4 KB")},
        {"the default ceiling", text(HttpRequest::defaultMaxReplyBytes + 1),
         HttpRequest::defaultMaxReplyBytes, false, larger("32 MB")},
        {"no ceiling for a download to a file", chunked, std::nullopt, true, std::nullopt},
        {"endless headers", manyHeaders, mb, false, larger("256 KB")},
        {"a redirect whose body never ends", redirect(endless), mb, false, larger("64 KB")},
        {"a redirect's endless body on a download", redirect(endless), std::nullopt, true, larger("64 KB")},
        {"a redirect's body counts toward the ceiling", redirect(text(40 * 1024)), 100 * 1024, false,
         larger("100 KB")},
        {"a redirect and its reply within the ceiling", redirect(text(40 * 1024)), 120 * 1024, false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is built here, so each streamed case gets a body of its own.
        server.reply("GET", "/big", c.response());
        HttpRequest request = requestTo(server.url("/big"));
        request.maxReplyBytes = c.ceiling;
        qint64 handed = 0;
        try {
            const HttpResponse reply = c.stream
                                           ? client->stream(request,
                                                            [&](const HttpResponse&, QByteArrayView chunk) {
                                                                handed += chunk.size();
                                                                return true;
                                                            })
                                           : client->perform(request);
            EXPECT_FALSE(c.error) << "read " << (reply.body.size() + handed) << " bytes";
        } catch (const HttpError& e) {
            ASSERT_TRUE(c.error) << e.what();
            EXPECT_EQ(e.kind(), HttpError::Kind::replyTooLarge);
            EXPECT_EQ(e.message(), *c.error);
        }
        // Holds for refused streams too: of the 2.5 MB sent against a 2 MB ceiling, the handler
        // may see 2 MB at most. Without a ceiling the value is compared with itself and passes.
        EXPECT_LE(handed, c.ceiling.value_or(handed));
    }
}

// A reply that never ends is cut off at the ceiling: the client stops reading, so the server
// gets rid of little more than the ceiling plus what the socket buffers hold.
TEST_F(HttpClientTest, AnEndlessReplyStopsAtTheCeiling) {
    // A redirect's body is never used, yet one that never ends would hold the take as long.
    for (const int status : {200, 307}) {
        SCOPED_TRACE(status);
        // Counts what the server has sent. It is shared with the reply and atomic, because this
        // test reads it while the server may still be at work.
        auto sent = std::make_shared<std::atomic<qint64>>(0);
        constexpr qint64 cap = qint64(1) << 30;
        Response endless = Response::endless(sent, cap);
        endless.status = status;
        // Nothing is scripted at this address: the call must fail on the redirect's own body
        // before it gets that far.
        if (status != 200)
            endless.headers.append({QByteArray("Location"), QByteArray("/audio/transcriptions/done")});
        server.reply("POST", "/audio/transcriptions", endless);
        HttpRequest request = requestTo(server.url("/audio/transcriptions"), "POST");
        request.body = "audio";
        request.maxReplyBytes = 4 * 1024 * 1024;
        EXPECT_EQ(failureOf(*client, request), HttpError::Kind::replyTooLarge);
        // 64 MB is sixteen times the ceiling, which leaves room for data already in the socket
        // buffers, yet a sixteenth of the 1 GB cap, so a client that read on to the end would not
        // pass.
        EXPECT_LT(sent->load(), 64 * 1024 * 1024);
    }
}

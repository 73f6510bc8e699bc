/*
 * Drives the OpenAICompatible functions against a scripted FakeHttpServer and checks both
 * directions: the request that leaves and the value or exception that comes back. request() builds
 * from a ProviderEndpoint and a path, and its result goes to send(), while models() and prewarm()
 * take the endpoint alone. A test scripts the reply for a method and path first, then makes the
 * call, then reads what the server recorded. Failures fall into two groups: an APIError carries a
 * sentence for the user, and an HttpError reports that the transport itself failed.
 */
#include "speech/OpenAICompatible.h"

#include "support/FakeHttpServer.h"
#include "support/NotHttpServer.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace talvoren;
using namespace talvoren::testing;
using namespace std::chrono_literals;
using Response = FakeHttpServer::Response;

namespace {

class OpenAICompatibleTest : public ::testing::Test {
protected:
    FakeHttpServer server;

    // The fields are filled by position, so reordering ProviderEndpoint's members would shift
    // these values silently. The base ends in /v1, which is why a request for /chat arrives as
    // /v1/chat.
    ProviderEndpoint endpoint(const QString& key = QStringLiteral("sk-test")) const {
        return ProviderEndpoint{server.url("/v1"), key, "whisper-1", "gpt-4o-mini", "", "", "openai"};
    }

    // The user-facing sentence of whatever send() throws for the scripted reply.
    QString failureFor(Response reply) {
        // Scripting the route again replaces the earlier reply, so a table can call this once per
        // row on the same server.
        server.reply("POST", "/v1/chat", std::move(reply));
        try {
            OpenAICompatible::send(OpenAICompatible::request(endpoint(), "/chat"));
        } catch (const APIError& e) {
            return e.message();
        }
        // This text equals none of the expected sentences, so a send() that returns normally fails
        // the caller's comparison. Exceptions of another type are not caught here and fail the
        // test themselves.
        return QStringLiteral("(no APIError)");
    }
};

} // namespace

TEST_F(OpenAICompatibleTest, BuildsRequestsFromTheBaseURLAsPlainText) {
    const struct {
        QString base;
        QString path;
        std::optional<QString> url; // none: badURL
    } cases[] = {
        {"https://api.example.com/v1", "/models", "https://api.example.com/v1/models"},
        {"https://api.example.com/v1/", "/models", "https://api.example.com/v1//models"},
        {"http://127.0.0.1:8080", "/audio/transcriptions", "http://127.0.0.1:8080/audio/transcriptions"},
        {"", "/models", std::nullopt},
        {"/v1", "/models", std::nullopt},
        {"api.example.com", "/models", std::nullopt},
        {"https://api.example.com/v 1", "/models", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base.toStdString());
        const ProviderEndpoint e{c.base, "sk-1", "", "", "", "", ""};
        // For these rows request() itself has to throw, before anything is sent. ADD_FAILURE
        // records a missing throw and still lets the remaining rows run.
        if (!c.url) {
            try {
                OpenAICompatible::request(e, c.path);
                ADD_FAILURE() << "no error";
            } catch (const APIError& error) {
                EXPECT_EQ(error.kind(), APIError::Kind::badURL);
                EXPECT_EQ(error.message(), "Invalid API base URL");
            }
            continue;
        }
        const HttpRequest r = OpenAICompatible::request(e, c.path);
        // Base and path are joined as they stand: a base ending in a slash plus /models keeps both
        // slashes.
        EXPECT_EQ(r.url.toString(), *c.url);
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.timeout, 60s);
        // Content-Type is left to the caller, who knows what the body is; the next test sets it by
        // hand.
        EXPECT_FALSE(r.header("Content-Type"));
    }
}

TEST_F(OpenAICompatibleTest, SendsTheKeyOnlyWhenThereIsOne) {
    server.reply("POST", "/v1/chat", Response::json(R"({"ok":true})"));
    // An empty key must leave the Authorization header out altogether, not send a bare Bearer
    // prefix.
    for (const QString& key : {QStringLiteral("sk-test"), QString()}) {
        SCOPED_TRACE(key.toStdString());
        HttpRequest r = OpenAICompatible::request(endpoint(key), "/chat");
        r.setHeader("Content-Type", "application/json");
        r.body = R"({"q":1})";
        EXPECT_EQ(OpenAICompatible::send(r).value("ok").toBool(), true);

        // Both passes use one server whose record keeps growing, so the newest entry is the one
        // for this pass.
        const auto seen = server.requests().last();
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.path, "/v1/chat");
        EXPECT_EQ(seen.body, R"({"q":1})");
        EXPECT_EQ(seen.header("Content-Type"), "application/json");
        if (key.isEmpty())
            EXPECT_FALSE(seen.header("Authorization"));
        else
            EXPECT_EQ(seen.header("Authorization"), "Bearer sk-test");
    }
    // The key goes into the header exactly as stored.
    const HttpRequest padded = OpenAICompatible::request(endpoint(" sk-pad "), "/chat");
    // The prefix brings one space and the key brings its own, hence two after Bearer and one at
    // the end.
    EXPECT_EQ(padded.header("Authorization"), "Bearer  sk-pad ");
}

TEST_F(OpenAICompatibleTest, ADoubledSlashIsStillSent) {
    server.reply("GET", "/v1//models", Response::json(R"({"data":[]})"));
    ProviderEndpoint e = endpoint();
    e.baseURL += '/';
    EXPECT_TRUE(OpenAICompatible::models(e).isEmpty());
    EXPECT_EQ(server.request(0).path, "/v1//models");
}

TEST_F(OpenAICompatibleTest, EveryFailureHasItsSentence) {
    const QByteArray invalidKey = R"({"error":{"message":"Invalid key"}})";
    // The markup before the filler is 55 bytes long, so the 200-character cut expected below keeps
    // it and 145 of the 300 x. All of it is ASCII, which is why left(200) on bytes gives the same
    // result here.
    const QByteArray html =
        "<html><head><title>502 Bad Gateway</title></head><body>" + QByteArray(300, 'x') + "</body></html>";
    // 401, 403 and 429 have fixed sentences that ignore the body. The other error statuses append
    // error.message when there is one, else the body text, and stop after the number when the body
    // is empty or not UTF-8. A 200 must carry a JSON object. In the last two rows only the hidden
    // characters go: ESC is dropped, but the printable [2J behind it stays.
    const struct {
        const char* name;
        Response reply;
        QString message;
    } cases[] = {
        {"401", Response::json(invalidKey, 401), "API key rejected: check it in Settings"},
        {"403", Response::json(invalidKey, 403), "API key rejected: check it in Settings"},
        {"429", Response::json(invalidKey, 429),
         "Rate limit reached: wait a moment, or switch to On-device in Settings"},
        {"500 with a message", Response::json(invalidKey, 500), "API error 500: Invalid key"},
        {"502 with HTML", Response::text(html, 502, "text/html"),
         "API error 502: " + QString::fromUtf8(html.left(200))},
        {"404 empty", Response::text("", 404), "API error 404"},
        {"error is no object", Response::json(R"({"error":"nope"})", 400),
         R"(API error 400: {"error":"nope"})"},
        {"not UTF-8", Response::text("\xff\xfe\xfd", 500, "application/octet-stream"), "API error 500"},
        {"200 with an array", Response::json("[1,2]"), "Unexpected API response"},
        {"200 empty", Response::text("", 200), "Unexpected API response"},
        {"200 with text", Response::text("fine", 200), "Unexpected API response"},
        {"a message that turns itself around",
         Response::json(R"({"error":{"message":"\u202edaB\u0007"}})", 500), "API error 500: daB"},
        {"a plain body with controls", Response::text("x\x1b[2Jy\xe2\x81\xa6", 500, "text/plain"),
         "API error 500: x[2Jy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureFor(c.reply), c.message);
    }
    EXPECT_EQ(APIError::missingKey().message(), "Add an API key in Settings");
    // failureFor() yields only the sentence, so the status and the server's text are checked on an
    // error built directly.
    EXPECT_EQ(APIError::http(500, "boom").status(), 500);
    EXPECT_EQ(APIError::http(500, "boom").serverMessage(), "boom");
    EXPECT_STREQ(APIError::badResponse().what(), "Unexpected API response");
}

// What a service says is shown and typed: it arrives without hidden controls, direction changes
// or tag characters, at any depth of the reply.
TEST_F(OpenAICompatibleTest, ServiceTextArrivesCleaned) {
    server.reply("POST", "/v1/chat",
                 Response::json(R"({"text":"\u202elive\u001b[31m","choices":[{"message":{"content":)"
                                R"("ok\u2066\udb40\udc41\u0007"}}],"n":2})"));
    const QJsonObject reply = OpenAICompatible::send(OpenAICompatible::request(endpoint(), "/chat"));
    EXPECT_EQ(reply.value("text").toString(), "live[31m");
    EXPECT_EQ(reply.value("choices").toArray()[0].toObject()["message"].toObject()["content"].toString(),
              "ok");
    EXPECT_EQ(reply.value("n").toInt(), 2);
}

TEST_F(OpenAICompatibleTest, HTMLErrorBodiesAreCutToTwoHundredCharacters) {
    // Characters, not bytes: a cut must not split a multi-byte character.
    const QString page = QString(250, QChar(0x00e9));
    server.reply("POST", "/v1/chat", Response::text(page.toUtf8(), 503, "text/html"));
    try {
        OpenAICompatible::send(OpenAICompatible::request(endpoint(), "/chat"));
        FAIL();
    } catch (const APIError& e) {
        EXPECT_EQ(e.status(), 503);
        // 250 of these characters take 500 bytes in UTF-8. A cut at 200 bytes would leave only 100
        // of them, so the expected 200 tells the two ways of counting apart.
        EXPECT_EQ(e.serverMessage(), QString(200, QChar(0x00e9)));
    }
}

TEST_F(OpenAICompatibleTest, AReplyThatIsNotHttpIsABadResponse) {
    // The peer sends a mail greeting where an HTTP status line belongs. Something did answer, so
    // this surfaces as an APIError, unlike the refused connection in the next test.
    NotHttpServer peer("220 mail.example ESMTP\r\n");
    const ProviderEndpoint e{peer.url(QString()), "sk", "", "", "", "", ""};
    try {
        OpenAICompatible::models(e);
        FAIL();
    } catch (const APIError& error) {
        EXPECT_EQ(error.message(), "Unexpected API response");
    }
}

TEST_F(OpenAICompatibleTest, TransportFailuresPassThroughUnchanged) {
    int port = 0;
    {
        // Leaving the inner scope destroys the server, which yields a port number that was just in
        // use but has no listener. The number has to be read before that.
        FakeHttpServer gone;
        port = gone.port();
    }
    const ProviderEndpoint e{QStringLiteral("http://127.0.0.1:%1").arg(port), "sk", "", "", "", "", ""};
    EXPECT_THROW(OpenAICompatible::models(e), HttpError);
}

TEST_F(OpenAICompatibleTest, ListsModelIdsInTheProvidersOrder) {
    // An object without a string id is skipped on its own, but a single entry that is no object
    // empties the whole list: an object with id a followed by the string b gives nothing, not a.
    // None of these replies throws.
    const struct {
        const char* name;
        QByteArray reply;
        QStringList ids;
    } cases[] = {
        {"mixed entries", R"({"data":[{"id":"b"},{"object":"model"},{"id":7},{"id":"a"}]})", {"b", "a"}},
        {"no data", R"({"object":"list"})", {}},
        {"data of another type", R"({"data":{"id":"a"}})", {}},
        {"data not all objects", R"({"data":[{"id":"a"},"b"]})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("GET", "/v1/models", Response::json(c.reply));
        EXPECT_EQ(OpenAICompatible::models(endpoint()), c.ids);
        const auto seen = server.requests().last();
        EXPECT_EQ(seen.method, "GET");
        EXPECT_EQ(seen.header("Authorization"), "Bearer sk-test");
    }
}

TEST_F(OpenAICompatibleTest, PrewarmOpensAConnectionAndReportsNothing) {
    server.reply("GET", "/v1/models", Response::text("{}", 500));
    OpenAICompatible::prewarm(endpoint());
    // prewarm() returns no result to check, so the test waits for the request to arrive. The
    // ASSERT keeps request(0) from being read while the record is empty.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.request(0).method, "GET");
    EXPECT_EQ(server.request(0).path, "/v1/models");
    EXPECT_EQ(server.request(0).header("Authorization"), "Bearer sk-test");

    // request() throws badURL for an empty base, and prewarm() must keep that from its caller.
    EXPECT_NO_THROW(OpenAICompatible::prewarm(ProviderEndpoint{"", "sk", "", "", "", "", ""}));
    EXPECT_NO_THROW(OpenAICompatible::prewarm(ProviderEndpoint{"not a url", "sk", "", "", "", "", ""}));
}

/*
 * Drives the chat client against a local HTTP server: plain calls, cool-downs after a 429, the
 * walk through fallback models, the replacement of a retired model, and streamed answers. A test
 * scripts replies, calls Cleanup::chat or chatStream, then compares the result with the recorded
 * requests and with the remembered limits and last model. That memory belongs to the process and
 * not to the fixture, so it is reset around the tests. Time comes from a clock that the tests move
 * by hand, which lets cool-downs be compared exactly.
 */
#include "cleanup/Chat.h"
#include "cleanup/Cleanup.h"
#include "settings/APIError.h"
#include "settings/ModelResolver.h"

#include "support/CostGrowth.h"
#include "support/FakeHttpServer.h"
#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace talvoren {
namespace {

using testing::BodyStream;
using testing::FakeHttpServer;
using Response = FakeHttpServer::Response;

Response answer(const QString& content) {
    return Response::json(QJsonObject{
        {"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", content}}}}}}});
}

// The wait is read from the wording of error.message, so a test sets the length of a cool-down
// through this text.
Response rateLimited(const QString& message) {
    return Response::json(QJsonObject{{"error", QJsonObject{{"message", message}}}}, 429);
}

class ChatGatewayTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    // Stands still until a test assigns a new value.
    QDateTime clock = QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);

    void SetUp() override {
        Cleanup::resetRateLimits();
        Cleanup::setLastModel(std::nullopt);
        // The lambda reads the member at call time, so assigning to clock takes effect on the next
        // call.
        Cleanup::setClock([this] { return clock; });
        ModelResolver::setOnResolved(nullptr);
    }
    // The clock lambda points into this fixture and a resolver callback may hold a test's locals,
    // so both are removed before later code can call them.
    void TearDown() override {
        Cleanup::setClock(nullptr);
        Cleanup::resetRateLimits();
        ModelResolver::setOnResolved(nullptr);
    }

    // Groq is told apart by its host name anywhere in the base URL.
    ProviderEndpoint groq(const QString& model) const {
        // The host name sits in the path, so the client takes its Groq branch while the requests
        // still reach the local server.
        return {server.url("/api.groq.com/openai/v1"), "gsk", "", model, "", "", "groq"};
    }
    ProviderEndpoint other(const QString& model = "gpt-4o-mini") const {
        return {server.url("/v1"), "sk", "", model, "", "", "openai"};
    }
    // The path filter matters because a lookup of the provider's model list is recorded by the
    // same server.
    QStringList modelsAsked() const {
        QStringList out;
        for (const auto& r : server.requests())
            if (r.path.endsWith("/chat/completions")) out << r.json().value("model").toString();
        return out;
    }
    // Gives the text a user would see for the exception. A call that does not throw yields "(no
    // error)", so a missing failure shows as a plain mismatch.
    static QString failure(const std::function<void()>& call) {
        try {
            call();
        } catch (const std::exception& e) {
            return Cleanup::describe(e);
        }
        return "(no error)";
    }
};

TEST_F(ChatGatewayTest, OneRequestOnTheWire) {
    server.reply("POST", "/v1/chat/completions", answer("  <think>plan</think>\n\nHello"));
    EXPECT_EQ(Cleanup::chat("be brief", "hi there", other(), 0.2), "Hello");
    ASSERT_EQ(server.requestCount(), 1);
    const auto request = server.request(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Neither prompt holds a line break or a quote followed by a colon and a space, so finding one
    // could only come from the JSON layout.
    EXPECT_FALSE(request.body.contains('\n')) << "compact JSON";
    EXPECT_FALSE(request.body.contains("\": ")) << "compact JSON";
    const QJsonObject body = request.json();
    EXPECT_EQ(body.value("model"), "gpt-4o-mini");
    EXPECT_EQ(body.value("temperature").toDouble(), 0.2);
    EXPECT_EQ(body.value("messages").toArray().at(0).toObject().value("content"), "be brief");
    EXPECT_EQ(body.value("messages").toArray().at(1).toObject().value("content"), "hi there");
    EXPECT_FALSE(body.contains("stream"));
    EXPECT_EQ(Cleanup::lastModel(), "gpt-4o-mini");
}

TEST_F(ChatGatewayTest, UnreadableAnswersAreBadResponses) {
    // No choice at all, a choice whose content is null, and a body without choices.
    const Response replies[] = {
        Response::json(QJsonObject{{"choices", QJsonArray{}}}),
        Response::json(QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", QJsonValue()}}}}}}}),
        Response::json(QJsonObject{{"id", "x"}}),
    };
    for (const Response& reply : replies) {
        server.reply("POST", "/v1/chat/completions", reply);
        EXPECT_EQ(failure([&] { Cleanup::chat("s", "u", other(), 0); }), "Unexpected API response");
    }
    // SetUp emptied the record, so a write by one of the failed calls would show here.
    EXPECT_EQ(Cleanup::lastModel(), std::nullopt) << "a failed call leaves the record alone";
}

TEST_F(ChatGatewayTest, OtherProvidersHaveOneCandidate) {
    server.reply("POST", "/v1/chat/completions", rateLimited("Please try again in 20s."));
    EXPECT_EQ(failure([&] { Cleanup::chat("s", "u", other(), 0); }),
              "Rate limit reached: wait a moment, or switch to On-device in Settings");
    EXPECT_EQ(server.requestCount(), 1);
    // The cool-down it recorded does not stop the next call: the last candidate is always asked.
    server.reply("POST", "/v1/chat/completions", answer("ok"));
    EXPECT_EQ(Cleanup::chat("s", "u", other(), 0), "ok");
    // The clock has not moved, so the second call was made inside the 20 s cool-down and still
    // reached the server.
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(ChatGatewayTest, CoolDownsAreBoundedWhateverTheProviderNames) {
    // The first two numbers overflow 64 bits and must end at the cap, not wrap round to a negative
    // or short wait. 7300000 ms is 7300 s, just over the cap of 7200. 1500 ms counts as 1 because
    // secsTo drops the fraction. Dots without digits give a wait of zero.
    const struct {
        const char* message;
        qint64 seconds;
    } cases[] = {
        {"Please try again in 99999999999999999999999ms.", 7200},
        {"Please try again in 9000000000000000000000000000000000000000000000000000000000000.5ms.", 7200},
        {"Please try again in 7300000ms.", 7200},
        {"Please try again in 1500ms.", 1},
        {"Please try again in ..ms.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // All cases use the same model, so without this a cool-down left by the previous case
        // could be what is measured.
        Cleanup::resetRateLimits();
        server.reply("POST", "/v1/chat/completions", rateLimited(c.message));
        // The error text is of no interest here; the call is made for the cool-down it records.
        failure([&] { Cleanup::chat("s", "u", other(), 0); });
        const auto until = Cleanup::limitedUntil("gpt-4o-mini");
        ASSERT_TRUE(until);
        EXPECT_EQ(clock.secsTo(*until), c.seconds);
    }
}

TEST_F(ChatGatewayTest, GroqFallsBackThroughItsModelsWithTheirOwnExtras) {
    const QString path = "/api.groq.com/openai/v1/chat/completions";
    // 1m30.5s is 90.5 s, expected below as 90500 ms. The second message names no wait and gets the
    // default.
    server.reply("POST", path, QList<Response>{rateLimited("Please try again in 1m30.5s."), rateLimited("x"), answer("from llama")});
    EXPECT_EQ(Cleanup::chat("s", "u", groq("openai/gpt-oss-120b"), 0), "from llama");
    EXPECT_EQ(modelsAsked(), (QStringList{"openai/gpt-oss-120b", "openai/gpt-oss-20b", "llama-3.3-70b-versatile"}));
    // The extra fields depend on the model asked, so they have to be built anew for each candidate
    // and not copied from the first request.
    EXPECT_EQ(server.request(0).json().value("reasoning_effort"), "low");
    EXPECT_EQ(server.request(1).json().value("include_reasoning"), false);
    EXPECT_FALSE(server.request(2).json().contains("reasoning_effort"));
    EXPECT_EQ(Cleanup::limitedUntil("openai/gpt-oss-120b"), clock.addMSecs(90500));
    EXPECT_EQ(Cleanup::limitedUntil("openai/gpt-oss-20b"), clock.addSecs(60)) << "no wait named: 60 s";
    // The record names the model that answered, not the configured one.
    EXPECT_EQ(Cleanup::lastModel(), "llama-3.3-70b-versatile");

    // Within the cool-down the limited models cost no request.
    clock = clock.addSecs(30);
    server.reply("POST", path, answer("again"));
    // 30 s have passed, so 60.5 s and 30 s remain on the first two models and the call goes
    // straight to the third.
    EXPECT_EQ(Cleanup::chat("s", "u", groq("openai/gpt-oss-120b"), 0), "again");
    EXPECT_EQ(modelsAsked().mid(3), QStringList{"llama-3.3-70b-versatile"});

    // After it, the configured model is asked first again.
    clock = clock.addSecs(61);
    // 30 + 61 = 91 s have passed, just beyond the longer wait of 90.5 s.
    Cleanup::chat("s", "u", groq("openai/gpt-oss-120b"), 0);
    EXPECT_EQ(modelsAsked().last(), "openai/gpt-oss-120b");
}

TEST_F(ChatGatewayTest, EveryCandidateCoolingAsksOnlyTheLastOnce) {
    const QString path = "/api.groq.com/openai/v1/chat/completions";
    // A single reply, unlike a list, answers however many requests arrive, so all four candidates
    // are refused.
    server.reply("POST", path, rateLimited("try again in 5m"));
    EXPECT_EQ(failure([&] { Cleanup::chat("s", "u", groq("qwen/qwen3.8-27b"), 0); }),
              "Rate limit reached: wait a moment, or switch to On-device in Settings");
    // The configured model goes first, ahead of the fixed fallbacks.
    EXPECT_EQ(modelsAsked(), (QStringList{"qwen/qwen3.8-27b", "openai/gpt-oss-20b", "openai/gpt-oss-120b",
                                          "llama-3.3-70b-versatile"}));
    EXPECT_EQ(server.request(0).json().value("reasoning_format"), "hidden");

    // Now every candidate is cooling: only the last one is asked, once.
    EXPECT_EQ(failure([&] { Cleanup::chat("s", "u", groq("qwen/qwen3.8-27b"), 0); }),
              "Rate limit reached: wait a moment, or switch to On-device in Settings");
    // The clock stands still, so all the 5 minute waits are running. The first four entries belong
    // to the first call.
    EXPECT_EQ(modelsAsked().mid(4), QStringList{"llama-3.3-70b-versatile"});
}

TEST_F(ChatGatewayTest, OtherErrorsStopAtOnce) {
    const QString path = "/api.groq.com/openai/v1/chat/completions";
    server.reply("POST", path, Response::json(QJsonObject{{"error", QJsonObject{{"message", "bad key"}}}}, 401));
    // A rejected key would fail for the other models too, so none of them is tried although this
    // provider has several.
    EXPECT_EQ(failure([&] { Cleanup::chat("s", "u", groq("openai/gpt-oss-120b"), 0); }),
              "API key rejected: check it in Settings");
    EXPECT_EQ(server.requestCount(), 1);
    server.reply("POST", path, Response::json(QJsonObject{{"error", QJsonObject{{"message", "boom"}}}}, 500));
    // A status without a text of its own is shown with its number and the server's message.
    EXPECT_EQ(failure([&] { Cleanup::chat("s", "u", groq("openai/gpt-oss-120b"), 0); }), "API error 500: boom");
}

TEST_F(ChatGatewayTest, ARetiredModelIsReplacedAndReportedWithItsProvider) {
    const QString path = "/api.groq.com/openai/v1/chat/completions";
    // The second entry is a speech recognition model, which must not be picked as a replacement
    // for chat.
    server.reply("GET", "/api.groq.com/openai/v1/models",
                 Response::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", "qwen/qwen3.9-32b"}},
                                                                 QJsonObject{{"id", "whisper-large-v3"}}}}}));
    // Replies depend on the model asked: the configured one is gone, its replacement is rate
    // limited, and the others answer. One call thus passes through both replacement and fallback.
    server.setHandler([](const FakeHttpServer::Request& r) {
        const QString model = r.json().value("model").toString();
        if (model == "qwen/qwen3-old")
            return Response::json(QJsonObject{{"error", QJsonObject{{"message", "model not found"}}}}, 404);
        if (model == "qwen/qwen3.9-32b") return rateLimited("try again in 10s");
        return answer("fallback answered");
    });
    QStringList reported;
    ModelResolver::setOnResolved([&](ModelResolver::Kind kind, const QString& oldId, const QString& newId,
                                     const QString& provider) {
        reported << QStringLiteral("%1 %2>%3 %4").arg(kind == ModelResolver::Kind::chat ? "chat" : "tx", oldId, newId, provider);
    });
    EXPECT_EQ(Cleanup::chat("s", "u", groq("qwen/qwen3-old"), 0), "fallback answered");
    EXPECT_EQ(reported, QStringList{"chat qwen/qwen3-old>qwen/qwen3.9-32b groq"});
    // The replacement is tried within the turn of the configured model, and the next candidate
    // follows once it is limited.
    EXPECT_EQ(modelsAsked().mid(0, 3), (QStringList{"qwen/qwen3-old", "qwen/qwen3.9-32b", "openai/gpt-oss-20b"}));
    // A later call with the same settings can find the wait under the id it is configured with.
    EXPECT_EQ(Cleanup::limitedUntil("qwen/qwen3-old"), clock.addSecs(10)) << "cool-down under the candidate's id";
    EXPECT_FALSE(Cleanup::limitedUntil("qwen/qwen3.9-32b"));
}

// The debug switch is read once per process, so each setting gets a process of its own.
TEST_F(ChatGatewayTest, DebugLinesOnlyWhenTheSwitchIsExactlyOne) {
    server.reply("POST", "/v1/chat/completions", rateLimited("Please try again in 20s."));
    const struct {
        const char* value;
        bool printed;
    } cases[] = {{"1", true}, {"true", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Changes the environment of the child alone; the rest is inherited.
        env.insert("TALVOREN_DEBUG", c.value);
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(CHAT_PROBE_BINARY), {server.url("/v1")});
        // False when the probe could not start or ran over 20 s. Stopping here keeps the missing
        // output from passing as silence in the cases that expect none.
        ASSERT_TRUE(probe.waitForFinished(20000));
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        EXPECT_EQ(out.contains("debug gpt-4o-mini rate-limited: Please try again in 20s."), c.printed) << out.toStdString();
        EXPECT_EQ(out.contains("debug "), c.printed);
    }
}

class ChatStreamTest : public ChatGatewayTest {
protected:
    // One server-sent event: a data line closed by an empty line. The JSON must be compact, as a
    // line break inside it would split the event.
    static QByteArray delta(const QString& text) {
        return "data: " + QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", text}}}}}}})
                              .toJson(QJsonDocument::Compact) +
               "\n\n";
    }
    // Holds the whole visible text at each callback, not the new piece. It is not cleared between
    // streams of one test.
    QStringList shown;
    QString stream(const ProviderEndpoint& e) {
        return Cleanup::chatStream("s", "u", e, 0.3, [this](const QString& t) { shown << t; });
    }
};

TEST_F(ChatStreamTest, PiecesArriveInOrder) {
    auto body = std::make_shared<BodyStream>();
    body->write(": keep-alive\r\n" + delta("Hel") + "data:" + delta("lo").mid(5));
    // The event with empty choices adds nothing and triggers no callback. The end marker stops
    // reading, so the event after it is dropped although it is well formed.
    body->write(delta("  ") + "data: {\"choices\":[]}\n" + delta(" world") + "data: [DONE]\n" + delta("ignored"));
    body->close();
    server.reply("POST", "/v1/chat/completions", Response::streamed(body));
    EXPECT_EQ(stream(other()), "Hello   world");
    // Shown text is trimmed, so the piece made of two spaces repeats "Hello". The spaces are kept
    // inside and appear once " world" follows: two plus one make three.
    EXPECT_EQ(shown, (QStringList{"Hel", "Hello", "Hello", "Hello   world"}));
    const auto request = server.request(0);
    EXPECT_EQ(request.header("Accept"), "text/event-stream");
    EXPECT_EQ(request.json().value("stream"), true);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(Cleanup::lastModel(), "gpt-4o-mini");
}

// What may still turn out to be a tag is held back until it is known, so what is shown only grows:
// a tag cut into pieces never shows its beginning, and text that only looked like one is shown.
TEST_F(ChatStreamTest, ATagArrivingInPiecesIsNeverShownBeforeItIsKnown) {
    // In the first case "<" might open a tag, so "Sure." is repeated until the thought has closed;
    // the two spaces before "Done." come from either side of it. In the last case "<th" is still
    // undecided when the stream ends, so two pieces give three callbacks, the last one releasing
    // the held text.
    const struct {
        const char* name;
        QStringList pieces;
        QStringList shown;
    } cases[] = {
        {"a thought in pieces", {"Sure. ", "<", "th", "ink>", "hmm", "</th", "ink>", " Done."},
         {"Sure.", "Sure.", "Sure.", "Sure.", "Sure.", "Sure.", "Sure.", "Sure.  Done."}},
        {"a bracket that is text", {"a <", "b"}, {"a", "a <b"}},
        {"an answer that ends like a tag", {"x <", "th"}, {"x", "x", "x <th"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list belongs to the fixture and would otherwise carry over the previous case.
        shown.clear();
        auto body = std::make_shared<BodyStream>();
        for (const QString& piece : c.pieces)
            body->write(delta(piece));
        body->close();
        server.reply("POST", "/v1/chat/completions", Response::streamed(body));
        stream(other());
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(ChatStreamTest, AnUnclosedThoughtIsHiddenWhileItStreams) {
    auto body = std::make_shared<BodyStream>();
    body->write(delta("Sure. ") + delta("<think>hmm") + delta(" more") + delta("</think> Done."));
    body->close();
    server.reply("POST", "/v1/chat/completions", Response::streamed(body));
    EXPECT_EQ(stream(other()), "Sure.  Done.");
    // Four events give four callbacks, even where the visible text did not change.
    EXPECT_EQ(shown, (QStringList{"Sure.", "Sure.", "Sure.", "Sure.  Done."}));
}

// An answer one letter an event, read by a worker while the main thread shows it as the app does:
// eight times the events cost the worker about eight times the CPU (a cost that grows with the
// square took minutes at the stream's ceiling), and the view hears the latest text at most once a
// frame, the whole answer last.
TEST_F(ChatStreamTest, AStreamCostsInProportionToItsLength) {
    // Streams one letter per event to a worker while this thread runs the event loop, checks the
    // result, and returns the worker's CPU time in milliseconds.
    const auto run = [&](int events) {
        QByteArray sse;
        // An event with one letter takes 47 bytes, so 64 for each avoids regrowing the buffer.
        sse.reserve(qsizetype(events) * 64);
        QString expected;
        for (int i = 0; i < events; ++i) {
            const QString letter(QChar(u'a' + i % 26));
            sse += delta(letter);
            expected += letter;
        }
        sse += "data: [DONE]\n\n";
        // The largest run has 400,000 events of 47 bytes, about 18.8 MB.
        EXPECT_LT(sse.size(), 32'000'000);
        server.reply("POST", "/v1/chat/completions", Response::text(sse, 200, "text/event-stream"));

        QElapsedTimer elapsed;
        elapsed.start();
        int shownTimes = 0;
        QString last;
        // The stream runs on the worker but its callbacks must arrive on the main thread, which is
        // why the counter and the last text need no lock.
        const std::function<void(const QString&)> show = [&](const QString& text) {
            EXPECT_TRUE(QThread::currentThread() == qApp->thread());
            ++shownTimes;
            last = text;
        };
        std::atomic<bool> finished{false};
        QString result;
        QString failure;
        double workerMs = 0;
        std::thread worker([&] {
            // What the stream throws fails this test, never the whole binary.
            try {
                // CPU time of this thread alone leaves out waiting for the network and the work of
                // the main thread, which would blur the ratio.
                workerMs = testing::threadCpuMs([&] { result = Cleanup::chatStream("s", "u", other(), 0.3, show); });
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
            // Set after the catch, so the loop below also ends when the stream throws.
            finished = true;
        });
        // The callbacks are delivered by this event loop; simply joining the worker would leave
        // them undelivered.
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        worker.join();
        // The final text may have been queued after the loop's last pass.
        QCoreApplication::processEvents();
        EXPECT_EQ(failure, QString());
        EXPECT_EQ(result, expected);
        EXPECT_EQ(last, expected);
        // 16 ms is about one frame at 60 Hz. A run of 1000 ms allows 62 + 2 callbacks, the 2
        // leaving room for the first and the last.
        EXPECT_LE(shownTimes, elapsed.elapsed() / 16 + 2) << "shown more often than once a frame";
        return workerMs;
    };
#if defined(__SANITIZE_ADDRESS__)
    // Several times slower in every call: sizes still far above the fixed costs, and a stream
    // that ends within the request's time limit.
    const int events = 12'500;
#else
    const int events = 50'000;
#endif
    // The floor of 1 ms keeps a very quick first run from inflating the ratio or dividing by zero.
    const double small = std::max(run(events), 1.0);
    const double large = run(8 * events);
    // Linear cost gives a ratio near 8 and quadratic cost near 64, so 24 leaves room for noise and
    // still tells them apart.
    EXPECT_LT(large / small, 24) << "eight times the events cost " << large / small << " times the CPU";
}

TEST_F(ChatStreamTest, NothingArrivedFallsBackToOnePlainCall) {
    // Three ways for a stream to end before any text: it closes at once, the server fails, or the
    // model is limited. The last also records a cool-down, which does not block the plain call
    // because this provider has no other candidate.
    const struct {
        const char* name;
        Response first;
    } cases[] = {
        {"end marker first", Response::text("data: [DONE]\n\n", 200, "text/event-stream")},
        {"server error", Response::json(QJsonObject{{"error", QJsonObject{{"message", "down"}}}}, 500)},
        {"rate limited", rateLimited("slow down")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server for each case lets its request count start at zero.
        FakeHttpServer fresh;
        shown.clear();
        fresh.reply("POST", "/v1/chat/completions", QList<Response>{c.first, answer("plain answer")});
        ProviderEndpoint e = other();
        e.baseURL = fresh.url("/v1");
        EXPECT_EQ(stream(e), "plain answer");
        EXPECT_EQ(shown, QStringList{"plain answer"});
        EXPECT_EQ(fresh.requestCount(), 2);
        // The second request is an ordinary call, not a second attempt at streaming.
        EXPECT_FALSE(fresh.request(1).json().contains("stream"));
    }
}

TEST_F(ChatStreamTest, OnlyAThoughtIsABadResponseWithoutFallback) {
    auto body = std::make_shared<BodyStream>();
    body->write(delta("<think>all") + delta(" hidden</think>"));
    body->close();
    // The second reply would be returned if the client fell back, so both the error and the count
    // of one show that it did not.
    server.reply("POST", "/v1/chat/completions", QList<Response>{Response::streamed(body), answer("never")});
    EXPECT_EQ(failure([&] { stream(other()); }), "Unexpected API response");
    EXPECT_EQ(server.requestCount(), 1);
    // Text did arrive, though all of it was hidden. Each of the two events reports an empty
    // visible text, and that is enough to rule out the plain call.
    EXPECT_EQ(shown, (QStringList{"", ""}));
}

} // namespace
} // namespace talvoren

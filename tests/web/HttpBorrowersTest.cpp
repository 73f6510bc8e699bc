/*
 * Checks that four kinds of object, each in the middle of an exchange with a web service, have
 * left the borrowed HTTP client by the time their destructor returns. Each case in a table builds
 * one object and sets its request going against a local fake server, which holds the answer behind
 * a gate. A counting wrapper around the real client lets the test destroy the object and read at
 * once how many calls are still inside. The gate opens only after that reading.
 */
#include "settings/AppSettings.h"
#include "settings/Keychain.h"
#include "support/FakeHttpServer.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/WaitFor.h"
#include "web/Account.h"
#include "web/Insights.h"
#include "web/ShareSync.h"
#include "web/Updater.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using Response = FakeHttpServer::Response;

// The app's client, counting the calls still inside it.
class CountingClient : public HttpClient {
public:
    HttpResponse perform(const HttpRequest& request) override {
        const Inside inside(m_inside);
        return m_client->perform(request);
    }
    HttpResponse stream(const HttpRequest& request, const HttpChunkHandler& onChunk) override {
        const Inside inside(m_inside);
        return m_client->stream(request, onChunk);
    }
    int inside() const { return m_inside.load(); }

private:
    // Counts a call in on construction and out on destruction, so a call that ends by throwing is
    // counted out too.
    struct Inside {
        explicit Inside(std::atomic<int>& count) : m_count(count) { ++m_count; }
        ~Inside() { --m_count; }
        std::atomic<int>& m_count;
    };
    std::unique_ptr<HttpClient> m_client = HttpClients::create();
    std::atomic<int> m_inside{0};
};

// What an object borrows besides the client; outlives it, as its owner's would.
struct Borrowed {
    testing::MemoryPreferences prefs, standard, scratch;
    testing::MemorySecretStore secrets;
    AppSettings settings{standard, scratch, secrets, LocaleInfo{}};
    QTemporaryDir dir;
};

// A window or the app may let go of these while their exchange with a service is on its way, and
// then free the HTTP client they borrowed: by then nothing of theirs may still be using it.
TEST(HttpBorrowers, OneThatGoesWhileItsAnswerIsOnTheWayLetsGoOfTheClient) {
    const struct {
        const char* name;
        // Returned as QObject so one loop can handle all the kinds; its virtual destructor still
        // runs the full teardown of the real type.
        std::function<std::unique_ptr<QObject>(Borrowed&, HttpClient&, const FakeHttpServer&)> start;
    } cases[] = {
        {"a sync round",
         [](Borrowed& b, HttpClient& http, const FakeHttpServer& server) {
             auto sync = std::make_unique<ShareSync>(b.settings, b.secrets, http, server.url("/api/sync"));
             sync->turnOn(std::nullopt);
             return std::unique_ptr<QObject>(std::move(sync));
         }},
        {"a session check",
         [](Borrowed& b, HttpClient& http, const FakeHttpServer& server) {
             Keychain::set(b.secrets, QString(43, QLatin1Char('a')), QStringLiteral("account-session"));
             Account::Hooks hooks;
             hooks.today = [] { return QDate(2026, 12, 16); };
             auto account = std::make_unique<Account>(b.prefs, b.secrets, http, server.url(), hooks);
             account->refresh(true);
             return std::unique_ptr<QObject>(std::move(account));
         }},
        {"a usage report",
         [](Borrowed& b, HttpClient& http, const FakeHttpServer& server) {
             // No hook is wired to this switch here, so the report goes out from the explicit call
             // below.
             b.settings.setShareUsage(true);
             Insights::Reporter::Sources sources;
             sources.now = [] { return QDateTime(QDate(2026, 12, 16), QTime(9, 0)); };
             sources.streak = [] { return 1; };
             sources.wordsToday = [] { return qint64(0); };
             sources.traceFolder = b.dir.path();
             sources.crashFile = b.dir.filePath(QStringLiteral("crash.txt"));
             auto reporter =
                 std::make_unique<Insights::Reporter>(b.prefs, b.settings, http, server.url("/api"), sources);
             reporter->sendDailyIfNeeded();
             return std::unique_ptr<QObject>(std::move(reporter));
         }},
        {"an update check",
         [](Borrowed& b, HttpClient& http, const FakeHttpServer& server) {
             auto updater = std::make_unique<Updater>(
                 b.prefs, http, server.url("/updates.json"), QByteArray(32, '\0'),
                 Updater::Paths{b.dir.filePath("opt"), b.dir.path(), b.dir.filePath("private")},
                 Updater::Prompts{});
             updater->check(false);
             return std::unique_ptr<QObject>(std::move(updater));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server;
        auto gate = std::make_shared<testing::Gate>();
        // Each answer waits for the gate, so the exchange can't finish by itself before the object
        // is destroyed.
        server.setHandler(
            [gate](const FakeHttpServer::Request&) { return Response::json(QJsonObject{}, 503).held(gate); });
        Borrowed borrowed;
        CountingClient http;
        // Declared after the server, the borrowed parts and the client, so if an assertion leaves
        // the loop early the object is destroyed before what it uses.
        std::unique_ptr<QObject> object = c.start(borrowed, http, server);
        // Without this wait the object could go before its request had started, and a count of
        // zero would prove nothing.
        ASSERT_TRUE(server.waitForInFlight(1));
        object.reset();
        // Read at once, without waiting, because an owner may free the client as soon as the
        // destructor returns. A failure here doesn't end the test: it still opens the gate and
        // waits for the count to reach zero, so the client isn't destroyed under a running call.
        EXPECT_EQ(http.inside(), 0) << "the exchange went on with the client after its owner went";
        gate->open();
        ASSERT_TRUE(testing::waitFor([&] { return http.inside() == 0; }));
    }
}

} // namespace
} // namespace talvoren

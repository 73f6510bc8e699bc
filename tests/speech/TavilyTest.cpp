/*
 * Checks the Tavily search client from key lookup to parsed results, with a FakeHttpServer as the
 * service and a MemorySecretStore as the keychain. The key is looked up first, in the
 * TAVILY_API_KEY variable and then in the store, and without one the search ends before any
 * request. Otherwise the query is posted to /search and the reply is turned into an optional
 * answer and a list of results. A missing key is reported as TavilyError, while a failing or
 * malformed reply is reported as APIError. Because the variable belongs to the whole process, the
 * fixture clears it for each test and puts it back afterwards.
 */
#include "speech/Tavily.h"

#include "settings/APIError.h"
#include "settings/Keychain.h"
#include "support/FakeHttpServer.h"
#include "support/MemorySecretStore.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace talvoren;
using namespace talvoren::testing;
using Response = FakeHttpServer::Response;

namespace {

class TavilyTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    MemorySecretStore secrets;
    // Member initialisers run before the constructor body, so the old value is saved before
    // qunsetenv() removes it.
    QByteArray savedKey = qgetenv("TAVILY_API_KEY");
    // qgetenv() returns an empty array both for an unset variable and for an empty one. This flag
    // keeps the two apart, so the destructor can restore the exact state.
    bool hadKey = qEnvironmentVariableIsSet("TAVILY_API_KEY");

    TavilyTest() { qunsetenv("TAVILY_API_KEY"); }
    ~TavilyTest() override {
        if (hadKey)
            qputenv("TAVILY_API_KEY", savedKey);
        else
            qunsetenv("TAVILY_API_KEY");
    }

    // Uses the fixture's store and server, so a test picks the key source by filling secrets or
    // setting the variable before it calls this.
    Tavily::Response search(const QString& query = QStringLiteral("weather"), int maxResults = 5) {
        return Tavily::search(query, maxResults, server.url(), secrets);
    }
};

} // namespace

TEST_F(TavilyTest, TheKeyComesFromTheEnvironmentElseTheKeychain) {
    Keychain::set(secrets, QStringLiteral("tv-stored"), QStringLiteral("tavily"));
    const struct {
        const char* name;
        // nullopt removes the variable, which differs from setting it to blanks; both must fall
        // through to the stored key. A real value wins over the store and loses its surrounding
        // whitespace, so two spaces, tv-env and a newline give tv-env.
        std::optional<QByteArray> environment;
        QString key;
    } cases[] = {
        {"unset", std::nullopt, "tv-stored"},
        {"blanks only", QByteArray(" \t\n "), "tv-stored"},
        {"set, trimmed", QByteArray("  tv-env\n"), "tv-env"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.environment)
            qputenv("TAVILY_API_KEY", *c.environment);
        else
            qunsetenv("TAVILY_API_KEY");
        EXPECT_EQ(Tavily::apiKey(secrets), c.key);
    }
}

TEST_F(TavilyTest, WithoutAKeyNothingIsSent) {
    try {
        // The constructor has unset the variable and the store starts out empty, so neither source
        // has a key.
        search();
        FAIL() << "no error";
    } catch (const TavilyError& e) {
        EXPECT_EQ(e, TavilyError::noKey());
        EXPECT_EQ(e.message(),
                  QString::fromUtf8("Research needs a Tavily API key: add one in Settings \u2192 Meetings, "
                                    "or set TAVILY_API_KEY."));
    }
    // The error has to come before the network is touched, not from a rejected request.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(TavilyTest, PostsTheQueryAndReadsTheResults) {
    Keychain::set(secrets, QStringLiteral("tv-1"), QStringLiteral("tavily"));
    // Longer than the 1200 characters that a result keeps, so the cut shows in the second expected
    // entry.
    const QString longContent(5000, QLatin1Char('c'));
    server.reply("POST", "/search",
                 Response::json(QJsonObject{
                     {"answer", "  Sunny and warm.\n"},
                     {"results",
                      QJsonArray{
                          QJsonObject{{"url", "https://a.example"}, {"title", "A"}, {"content", "alpha"}},
                          QJsonObject{{"title", "no address"}, {"content", "dropped"}},
                          QJsonObject{{"url", ""}, {"title", "empty address"}},
                          QJsonObject{{"url", "https://b.example"}, {"title", ""}, {"content", longContent}},
                          QJsonObject{{"url", "https://c.example"}, {"content", 42}},
                      }},
                 }));

    const Tavily::Response response = search(QStringLiteral("weather in Pune"), 5);
    EXPECT_EQ(response.answer, "Sunny and warm.");
    // Five entries go in and three come out, in their original order. An entry with a missing or
    // empty url is dropped. An empty or missing title is replaced by the url, and content that is
    // no string, such as 42, becomes empty text.
    const QList<Tavily::Result> expected{
        {"A", "https://a.example", "alpha"},
        {"https://b.example", "https://b.example", longContent.left(1200)},
        {"https://c.example", "https://c.example", ""},
    };
    EXPECT_EQ(response.results, expected);

    const auto seen = server.request(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/search");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    EXPECT_EQ(seen.header("Authorization"), "Bearer tv-1");
    EXPECT_EQ(seen.json(), (QJsonObject{{"query", "weather in Pune"},
                                        {"search_depth", "basic"},
                                        {"max_results", 5},
                                        {"include_answer", true}}));
}

TEST_F(TavilyTest, RepliesWithoutResultsOrWithBlankAnswers) {
    // The store stays empty here, so the requests depend on the variable alone; the last check
    // confirms that its value reached the header.
    qputenv("TAVILY_API_KEY", "tv-env");
    const struct {
        const char* name;
        QByteArray reply;
        std::optional<QString> failure; // the APIError's sentence
        std::optional<QString> answer;
    } cases[] = {
        {"empty results", R"({"results":[]})", std::nullopt, std::nullopt},
        {"blank answer", R"({"answer":"   ","results":[]})", std::nullopt, std::nullopt},
        {"answer but no results", R"({"answer":"yes"})", "Unexpected API response", std::nullopt},
        {"results of another type", R"({"results":{"url":"x"}})", "Unexpected API response", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("POST", "/search", Response::json(c.reply));
        try {
            const auto response = search();
            // Reached only when nothing was thrown, so a row that expects a failure is caught
            // here.
            EXPECT_FALSE(c.failure);
            // A blank answer has to come back as no value, not as an empty string.
            EXPECT_EQ(response.answer, c.answer);
            EXPECT_TRUE(response.results.isEmpty());
        } catch (const APIError& e) {
            // A row that expects success supplies the placeholder, which matches no real sentence,
            // so an unexpected APIError fails the row.
            EXPECT_EQ(e.message(), c.failure.value_or("(no error expected)"));
        }
    }
    EXPECT_EQ(server.request(0).header("Authorization"), "Bearer tv-env");
}

TEST_F(TavilyTest, ServiceFailuresReadAsProviderFailures) {
    Keychain::set(secrets, QStringLiteral("tv-1"), QStringLiteral("tavily"));
    // Every row sends the same body. 401 and 429 replace its message with a fixed sentence, while
    // 432 has none of its own and shows the service's text after the number.
    const struct {
        int status;
        QString message;
    } cases[] = {
        {401, "API key rejected: check it in Settings"},
        {429, "Rate limit reached: wait a moment, or switch to On-device in Settings"},
        {432, "API error 432: Plan limit exceeded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.reply("POST", "/search",
                     Response::json(R"({"error":{"message":"Plan limit exceeded"}})", c.status));
        try {
            search();
            ADD_FAILURE() << "no error";
        } catch (const APIError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

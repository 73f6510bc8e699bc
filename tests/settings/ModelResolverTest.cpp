/*
 * Exercises recovery from a model that a provider no longer serves, in two steps: recognising that
 * failure among others, then choosing a substitute. The first two tests call the static functions
 * directly with tables of cases, and SCOPED_TRACE names the row that failed. The last two go
 * through best, which takes the role, the endpoint and a function that lists models, fetches the
 * ids over HTTP and gives a pick or nullopt. When the list cannot be fetched, the expected outcome
 * is nullopt, not an exception.
 */
#include "settings/ModelResolver.h"

#include "settings/APIError.h"
#include "speech/OpenAICompatible.h"
#include "support/FakeHttpServer.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace talvoren;
using namespace talvoren::testing;
using Kind = ModelResolver::Kind;
using Response = FakeHttpServer::Response;

// The verdict rests on status and message together. A 404 counts with an empty message, while 400
// and 403 need wording about an unavailable model: "Access denied" gives false, "Model not
// available on your plan" gives true. The 429 and 500 rows mention a model too, yet their status
// rules them out. "DECOMMISSIONED" in capitals shows that letter case does not matter there.
TEST(ModelResolverTest, TellsAMissingModelFromOtherFailures) {
    const struct {
        const char* name;
        APIError error;
        bool missing;
    } cases[] = {
        {"404 without a message", APIError::http(404, ""), true},
        {"400 model does not exist", APIError::http(400, "The model `whisper-9` does not exist"), true},
        {"400 decommissioned", APIError::http(400, "Model llama-3-70b has been DECOMMISSIONED"), true},
        {"403 model not available", APIError::http(403, "Model not available on your plan"), true},
        {"403 plain refusal", APIError::http(403, "Access denied"), false},
        {"400 about something else", APIError::http(400, "File is not valid audio"), false},
        {"429 naming a model", APIError::http(429, "Rate limit for model whisper-1 not met"), false},
        {"500", APIError::http(500, "model not loaded"), false},
        {"missing key", APIError::missingKey(), false},
        {"bad response", APIError::badResponse(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModelResolver::isModelMissing(c.error), c.missing);
    }
    // Text that looks like a status is not taken for one: a plain runtime_error saying "404" is
    // not a missing model, and neither is a timeout.
    EXPECT_FALSE(ModelResolver::isModelMissing(std::runtime_error("404")));
    EXPECT_FALSE(ModelResolver::isModelMissing(HttpError(HttpError::Kind::timedOut)));
}

TEST(ModelResolverTest, PicksTheBestReplacement) {
    const struct {
        const char* name;
        Kind kind;
        // The id that stopped working. It must not be handed back as spelled here, which the two
        // rows with nothing but the old id hold to; the same id in other letter case is a
        // different string and may be picked.
        QString old;
        // Ids as the provider lists them. Several rows are deliberately out of order: of
        // nemotron-nano-9b and nemotron-mini-4b the second wins because it sorts first by name.
        QStringList ids;
        std::optional<QString> pick;
    } cases[] = {
        {"preference table before any whisper",
         Kind::transcription,
         "whisper-large-v3-turbo",
         {"whisper-large-v3-turbo", "whisper-large-v3", "distil-whisper"},
         "whisper-large-v3"},
        {"whisper by name, ascending",
         Kind::transcription,
         "old",
         {"z-whisper", "a-transcribe-2", "chat"},
         "a-transcribe-2"},
        {"whisper matched case-sensitively", Kind::transcription, "old", {"Whisper-Pro"}, std::nullopt},
        {"same id in other letter case",
         Kind::chat,
         "Llama-3.3-70B-Versatile",
         {"qwen/qwen3.8-27b", "llama-3.3-70b-versatile"},
         "llama-3.3-70b-versatile"},
        {"same Nemotron size",
         Kind::chat,
         "nvidia/nemotron-3-super-120b-a12b",
         {"nvidia/nemotron-3-nano-30b", "nvidia/nemotron-3-super-150b", "nvidia/nemotron-safeguard-8b"},
         "nvidia/nemotron-3-super-150b"},
        {"first Nemotron without a size match",
         Kind::chat,
         "nvidia/nemotron-ultra-253b",
         {"nvidia/nemotron-nano-9b", "nvidia/nemotron-mini-4b"},
         "nvidia/nemotron-mini-4b"},
        {"NVIDIA family before the table",
         Kind::chat,
         "gone",
         {"gpt-4o-mini", "nvidia/llama-3.1-8b", "nvidia/embed-qa"},
         "nvidia/llama-3.1-8b"},
        {"chat preference table",
         Kind::chat,
         "gone",
         {"aardvark", "llama-3.1-8b-instant", "gpt-4o-mini"},
         "gpt-4o-mini"},
        {"first model that can chat",
         Kind::chat,
         "gpt-4.1-mini",
         {"whisper-1", "text-embedding-3", "zeta-chat"},
         "zeta-chat"},
        {"nothing that can chat", Kind::chat, "gone", {"whisper-1", "tts-1", "dall-e-3"}, std::nullopt},
        {"empty list, transcription", Kind::transcription, "whisper-1", {}, std::nullopt},
        {"empty list, chat", Kind::chat, "gpt-4o-mini", {}, std::nullopt},
        {"only the old id, transcription", Kind::transcription, "whisper-1", {"whisper-1"}, std::nullopt},
        {"only the old id, chat", Kind::chat, "gpt-4o-mini", {"gpt-4o-mini"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModelResolver::pick(c.kind, c.old, c.ids), c.pick);
    }
}

TEST(ModelResolverTest, BestListsTheProvidersModelsForTheRole) {
    FakeHttpServer server;
    server.reply(
        "GET", "/v1/models",
        Response::json(R"({"data":[{"id":"whisper-large-v3"},{"id":"gpt-4o-mini"},{"id":"whisper-1"}]})"));
    // Filled by position: base URL, key, transcription model, clean-up model, smart model, then
    // two more. The transcription and clean-up models are the old ids for the two roles below, so
    // whisper-large-v3 is passed over and whisper-1 is left.
    const ProviderEndpoint endpoint{
        server.url("/v1"), "sk-1", "whisper-large-v3", "gpt-4o-mini", "", "", "groq"};
    EXPECT_EQ(ModelResolver::best(Kind::transcription, endpoint, OpenAICompatible::models), "whisper-1");
    // The chat role replaces the clean-up model, here the only chat model there is.
    EXPECT_EQ(ModelResolver::best(Kind::chat, endpoint, OpenAICompatible::models), std::nullopt);
    // The key from the endpoint has to reach the listing request as a bearer token, or a provider
    // would refuse the list.
    EXPECT_EQ(server.request(0).header("Authorization"), "Bearer sk-1");
}

TEST(ModelResolverTest, BestGivesNoneWhenTheListCannotBeHad) {
    FakeHttpServer server;
    server.reply("GET", "/v1/models", Response::json(R"({"error":{"message":"bad key"}})", 401));
    const ProviderEndpoint rejected{server.url("/v1"), "sk-1", "whisper-1", "", "", "", ""};
    EXPECT_EQ(ModelResolver::best(Kind::transcription, rejected, OpenAICompatible::models), std::nullopt);

    // Takes a port that was in use a moment ago and whose server is destroyed at the end of the
    // block, so a connection there is expected to fail.
    int port = 0;
    {
        FakeHttpServer gone;
        port = gone.port();
    }
    const ProviderEndpoint unreachable{
        QStringLiteral("http://127.0.0.1:%1").arg(port), "", "whisper-1", "", "", "", ""};
    EXPECT_EQ(ModelResolver::best(Kind::transcription, unreachable, OpenAICompatible::models), std::nullopt);
    EXPECT_EQ(ModelResolver::best(Kind::transcription, ProviderEndpoint{}, OpenAICompatible::models),
              std::nullopt);
}

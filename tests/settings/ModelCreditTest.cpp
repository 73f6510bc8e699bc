/*
 * Checks the line that credits the model and host behind the cleaned-up text. The model name comes
 * from the last answer or from the endpoint's settings, the host name from its base URL, and the
 * two are joined by a middle dot. A last step splits such a credit again for display. Cleanup
 * keeps the last model in state shared by the whole process, so tests that touch it have to reset
 * it.
 */
#include "settings/ModelCredit.h"

#include "cleanup/Cleanup.h"
#include "settings/AppSettings.h"
#include "settings/Provider.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// An empty smartModel makes the credit fall back to the provider's default cleanup model.
ProviderEndpoint endpointOf(Provider provider, const QString& smartModel) {
    ProviderEndpoint e;
    e.baseURL = defaultBaseURL(provider);
    e.cleanupModel = defaultCleanupModel(provider);
    e.smartModel = smartModel;
    e.provider = toRaw(provider);
    return e;
}

// Clears the shared last model both before and after each test, so neither an earlier test nor a
// later one sees a leftover name.
class ModelCreditTest : public ::testing::Test {
protected:
    void SetUp() override { Cleanup::setLastModel(std::nullopt); }
    void TearDown() override { Cleanup::setLastModel(std::nullopt); }
};

TEST(ModelCreditHostTest, NamesKnownProvidersElseTheHost) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://api.tokenfactory.nebius.com/v1", "Nebius Token Factory"},
        {"https://api.groq.com/openai/v1", "Groq"},
        {"https://api.openai.com/v1", "OpenAI"},
        {"HTTPS://API.OPENAI.COM/v1", "OpenAI"},
        {"http://LocalHost:8080/v1/", "localhost"},
        {"https://llm.example.org/api/v1", "llm.example.org"},
        {"my-server", "my-server"},
        {"", ""},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(ModelCredit::host(QString::fromUtf8(url)), QString::fromUtf8(expected)) << url;
}

TEST_F(ModelCreditTest, CurrentWithoutACloudModelIsTheOnDeviceModel) {
    // Set on purpose: without a cloud model the last answer must not show through.
    Cleanup::setLastModel(QStringLiteral("gpt-4.1"));
    EXPECT_EQ(ModelCredit::current(false, endpointOf(Provider::local, {})), "On-device model");
}

// The name is chosen in order: the model that last answered, then the smart model, then the
// cleanup model. With no answer yet and no smart model, the OpenAI default gpt-4.1-mini appears.
TEST_F(ModelCreditTest, CurrentNamesTheModelThatLastAnswered) {
    const ProviderEndpoint e = endpointOf(Provider::openai, QStringLiteral("gpt-4.1"));
    EXPECT_EQ(ModelCredit::current(true, e), "gpt-4.1 · OpenAI");
    EXPECT_EQ(ModelCredit::current(true, endpointOf(Provider::openai, {})), "gpt-4.1-mini · OpenAI");

    // A fallback model that answered instead of the configured one gets the credit.
    Cleanup::setLastModel(QStringLiteral("gpt-4o"));
    EXPECT_EQ(ModelCredit::current(true, e), "gpt-4o · OpenAI");
}

// Shows what is set up, not what happened, so gpt-4o must not appear. Without a cloud model the
// result is empty, where current would name the on-device model.
TEST_F(ModelCreditTest, ConfiguredIgnoresTheLastAnswer) {
    Cleanup::setLastModel(QStringLiteral("gpt-4o"));
    EXPECT_EQ(ModelCredit::configured(true, endpointOf(Provider::groq, {})),
              defaultCleanupModel(Provider::groq) + " · Groq");
    EXPECT_EQ(ModelCredit::configured(false, endpointOf(Provider::local, {})), std::nullopt);
}

TEST_F(ModelCreditTest, FollowsTheActiveProviderOfTheSettings) {
    testing::MemoryPreferences standard;
    testing::MemoryPreferences scratch;
    testing::MemorySecretStore secrets;
    AppSettings settings(standard, scratch, secrets, LocaleInfo{"US", {"en-US"}});

    settings.setProvider(Provider::local);
    Cleanup::setLastModel(QStringLiteral("gpt-4o"));
    EXPECT_EQ(ModelCredit::current(settings), "On-device model");
    EXPECT_EQ(ModelCredit::configured(settings), std::nullopt);

    // The last model has to be cleared here, or gpt-4o would still take the credit from the custom
    // provider's models.
    Cleanup::setLastModel(std::nullopt);
    settings.setProvider(Provider::custom);
    settings.setBaseURL(QStringLiteral(" http://127.0.0.1:8000/v1/ "));
    settings.setCleanupModel(QStringLiteral("qwen3-8b"));
    settings.setSmartModel(QString());
    EXPECT_EQ(ModelCredit::current(settings), "qwen3-8b · 127.0.0.1");
    settings.setSmartModel(QStringLiteral(" qwen3-32b "));
    EXPECT_EQ(ModelCredit::configured(settings), "qwen3-32b · 127.0.0.1");
}

// Only the first two pieces count, so "extra" is dropped, and an empty host leaves out the "on".
// When the name is shortened to NVIDIA Nemotron, the full model name is kept in the second field
// and the flag is true; otherwise that field is empty and the flag false.
TEST(ModelCreditPartsTest, SplitsTheCreditForDisplay) {
    struct Case {
        QString credit;
        ModelCredit::Parts expected;
    };
    const Case cases[] = {
        {"nvidia/nemotron-3-super-120b-a12b · Nebius Token Factory",
         {"NVIDIA Nemotron on Nebius Token Factory", "nvidia/nemotron-3-super-120b-a12b", true}},
        {"gpt-4.1 · OpenAI", {"gpt-4.1 on OpenAI", "", false}},
        {"nvidia/llama-3.1-70b", {"NVIDIA Nemotron", "nvidia/llama-3.1-70b", true}},
        {"Llama-Nemotron-Super · host · extra", {"NVIDIA Nemotron on host", "Llama-Nemotron-Super", true}},
        {"plain-model", {"plain-model", "", false}},
        {"model · ", {"model", "", false}},
        {"On-device model", {"On-device model", "", false}},
        {"Apple on-device model", {"On-device model", "", false}}, // saved by an earlier version
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelCredit::parts(c.credit), c.expected) << c.credit.toStdString();
}

} // namespace
} // namespace talvoren

/*
 * Exercises strict translation through a fake chat server and a fake on-device model, with a flag
 * choosing between them. The tests check the instructions and the request body, then the cases
 * where no translation may come back, which show as an empty optional. Prompt and request counts
 * prove which of the two sides was asked.
 */
#include "cleanup/Translation.h"

#include "support/FakeHttpServer.h"
#include "support/FakeOnDeviceModel.h"
#include "support/QtPrinters.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using testing::FakeOnDeviceModel;
using Response = FakeHttpServer::Response;

// Builds the smallest chat reply used here, with the text at choices[0].message.content.
Response answer(const QString& content) {
    return Response::json(QJsonObject{
        {"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", content}}}}}}});
}

// GoogleTest makes a new fixture for each test, so the prompts and requests counted in one test do
// not include those of another.
class TranslationTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    FakeOnDeviceModel onDevice;
    // The values are matched by position, so their order matters. The two model names differ so
    // that the request test can tell which one was sent; it expects "big".
    ProviderEndpoint endpoint() const { return {server.url("/v1"), "sk", "", "small", "big", "", "openai"}; }

    // Passes one text as both draft and spoken original, for tests where the difference between
    // them plays no part.
    std::optional<QString> translate(const QString& text, const QString& language, bool cloud) {
        return Cleanup::translateStrict(text, text, language, cloud, endpoint(), {}, onDevice);
    }
};

TEST_F(TranslationTest, InstructionsAndRequest) {
    const QString hindi = Cleanup::translationInstructions("Hindi");
    EXPECT_TRUE(hindi.startsWith("Translate the message into Hindi. The output MUST be entirely in Hindi"));
    EXPECT_TRUE(hindi.endsWith("Output only the translated message."));
    EXPECT_FALSE(hindi.contains("Latin (Roman)"));
    // The romanised target gets an extra clause about the script, which the plain Hindi
    // instructions above must not contain.
    EXPECT_TRUE(Cleanup::translationInstructions("hinglish (casual)").contains(
        "entirely in hinglish (casual) written in Latin (Roman) letters, never Devanagari"));
    EXPECT_TRUE(Cleanup::translationInstructions("French").startsWith(
        "Translate the message into French. The output MUST be entirely in French, with natural grammar"));

    // The reply opens with a thought block and a space; both have to be gone from the result.
    server.reply("POST", "/v1/chat/completions", answer("<think>x</think> Bonjour à tous, la réunion commence maintenant."));
    EXPECT_EQ(Cleanup::translateStrict("Hello everyone, the meeting starts now.", "hello everyone the meeting starts now",
                                       "French", true, endpoint(), {}, onDevice),
              QString::fromUtf8("Bonjour à tous, la réunion commence maintenant."));
    const QJsonObject body = server.request(0).json();
    EXPECT_EQ(body.value("model"), "big");
    EXPECT_EQ(body.value("temperature").toDouble(), 0.0);
    // Message 1 carries both versions: the second argument appears as the original and the first
    // as the draft, so swapping the arguments fails here.
    EXPECT_EQ(body.value("messages").toArray().at(1).toObject().value("content"),
              "Original (as spoken):\nhello everyone the meeting starts now\n\nDraft:\nHello everyone, the meeting starts now.");
}

TEST_F(TranslationTest, RefusesWhatIsNotATranslation) {
    // Each reply must end as no result: nothing is left once the thought is removed, the English
    // source comes back although Hindi was asked for, or the request fails.
    const struct {
        const char* name;
        Response reply;
    } cases[] = {
        {"only a thought", answer("<think>hmm</think>")},
        {"still English", answer("The meeting starts at ten tomorrow morning in the big room.")},
        {"server error", Response::json(QJsonObject{}, 500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("POST", "/v1/chat/completions", c.reply);
        EXPECT_EQ(translate("The meeting starts at ten tomorrow morning in the big room.", "Hindi", true), std::nullopt);
    }
    EXPECT_TRUE(onDevice.prompts().isEmpty()) << "a cloud failure never goes to the device";
}

TEST_F(TranslationTest, OnDeviceOnlyForTextItCanTake) {
    // The fake gives the same French sentence whatever the prompt, so the calls below differ in
    // their input text and in the model's availability.
    onDevice.answer = [](const QString&, const QString&, const CancellationToken&) {
        return QString::fromUtf8("La réunion commence demain matin à dix heures dans la grande salle.");
    };
    EXPECT_TRUE(translate("The meeting starts tomorrow at ten in the big room.", "French", false));
    EXPECT_EQ(onDevice.prompts().size(), 1);
    EXPECT_FALSE(translate("kal meeting hai aur main nahi aa paunga yaar", "French", false))
        << "romanised Hindi is never given to the on-device model";
    // Still 1 after the second call: that text was turned away before the model saw it.
    EXPECT_EQ(onDevice.prompts().size(), 1);
    onDevice.state = OnDeviceLanguageModel::Availability::unsupportedSystem;
    EXPECT_FALSE(translate("The meeting starts tomorrow at ten in the big room.", "French", false));
    // All three calls had the cloud flag off, so even the two that failed must not have reached
    // the server.
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace
} // namespace talvoren

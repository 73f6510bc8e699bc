/*
 * Checks how a prompt is routed to a cloud chat endpoint or to an on-device model, how long text
 * is split and merged, and how the text, script and time-limit helpers behave. A local HTTP server
 * plays the cloud and a fake model plays the device. A test scripts their replies, calls the code,
 * then reads back the recorded requests or prompts. The Chooser passed in decides which side is
 * used. Records pile up within one test, so later counts and indexes include that test's earlier
 * calls.
 */
#include "cleanup/Assistant.h"
#include "cleanup/AppleModel.h"
#include "cleanup/Devanagari.h"
#include "settings/APIError.h"

#include "support/FakeHttpServer.h"
#include "support/FakeOnDeviceModel.h"
#include "support/QtPrinters.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using testing::FakeOnDeviceModel;
using Availability = OnDeviceLanguageModel::Availability;
using Response = FakeHttpServer::Response;

Response answer(const QString& content) {
    return Response::json(QJsonObject{
        {"choices",
         QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", content}}}}}}});
}

class AssistantTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    FakeOnDeviceModel onDevice;

    // The lambda keeps this and asks the server for its URL when called, so it must not outlive
    // the fixture. The model names "small" and "big" differ so that a request shows which one was
    // picked.
    Assistant::Chooser cloud() const {
        return [this] {
            return Assistant::Choice{true, {server.url("/v1"), "sk", "", "small", "big", "", "openai"}};
        };
    }
    static Assistant::Chooser noCloud() {
        return [] { return Assistant::Choice{false, {}}; };
    }
    // Index 1 is the user message, after the system message at 0. QJsonArray::at gives an
    // undefined value for a missing index, so a shorter array adds an empty string.
    QStringList cloudPrompts() const {
        QStringList out;
        for (const auto& r : server.requests())
            out << r.json().value("messages").toArray().at(1).toObject().value("content").toString();
        return out;
    }
};

TEST_F(AssistantTest, CloudUsesTheSmartModelAndNeverFallsBack) {
    server.reply("POST", "/v1/chat/completions", answer("cloud says hi"));
    EXPECT_EQ(Assistant::complete("i", "p", 0.7, cloud(), {}, onDevice), "cloud says hi");
    EXPECT_EQ(server.request(0).json().value("model"), "big");
    EXPECT_EQ(server.request(0).json().value("temperature").toDouble(), 0.7);

    server.reply("POST", "/v1/chat/completions", Response::json(QJsonObject{}, 401));
    EXPECT_THROW(Assistant::complete("i", "p", 0.7, cloud(), {}, onDevice), APIError);
    // The fake answers when asked, as the next test shows, so an empty prompt list means it was
    // never tried.
    EXPECT_TRUE(onDevice.prompts().isEmpty()) << "a cloud failure does not go to the on-device model";
}

TEST_F(AssistantTest, WithoutCloudTheOnDeviceModelOrNothing) {
    EXPECT_EQ(Assistant::complete("i", "p", 0.7, noCloud(), {}, onDevice), "on-device: p");
    // The fake now refuses, and with no cloud to turn to the call ends in a CommandError instead
    // of an empty answer.
    onDevice.state = Availability::notEnabled;
    EXPECT_THROW(Assistant::complete("i", "p", 0.7, noCloud(), {}, onDevice), CommandError);
    // The system's own model on Linux.
    try {
        Assistant::complete("i", "p", 0.7, noCloud());
        FAIL() << "expected noModel";
    } catch (const CommandError& e) {
        EXPECT_EQ(e.message(), "Command mode needs a cloud API key or an on-device language model");
    }
}

TEST_F(AssistantTest, LongTextsSplitPastTheLimit) {
    server.reply("POST", "/v1/chat/completions", answer("note"));
    Assistant::completeLong("final", QString(100000, 'a'), "piece", cloud(), {}, onDevice);
    EXPECT_EQ(server.requestCount(), 1) << "exactly the limit goes whole";

    // 60000 + 1 + 50000 characters pass the cloud limit of 100000, and the line break is where the
    // text is cut.
    QString twoLines = QString(60000, 'b') + "\n" + QString(50000, 'c');
    Assistant::completeLong("final", twoLines, "piece", cloud(), {}, onDevice);
    // Request 0 is the whole text from before, 1 and 2 are the pieces, 3 is the final answer. The
    // assertion is fatal because request 3 is read next.
    ASSERT_EQ(server.requestCount(), 4) << "two pieces and the final answer";
    const auto last = server.request(3).json();
    EXPECT_EQ(last.value("temperature").toDouble(), 0.3);
    EXPECT_EQ(server.request(1).json().value("temperature").toDouble(), 0.2);
    // Both pieces were answered with "note", so the final prompt holds it twice, with the
    // separator between the two.
    EXPECT_EQ(cloudPrompts().last(),
              "Notes from consecutive parts of one transcript:\n\nnote\n\n---\n\nnote");

    // The on-device limit is far smaller: 6000 characters still go whole.
    Assistant::completeLong("final", QString(6000, 'd'), "piece", noCloud(), {}, onDevice);
    EXPECT_EQ(onDevice.prompts().size(), 1);
    Assistant::completeLong("final", QString(3001, 'e') + "\n" + QString(3000, 'f'), "piece", noCloud(), {},
                            onDevice);
    // 3001 + 1 + 3000 = 6002 characters make two pieces and a final prompt, so three prompts join
    // the earlier one.
    EXPECT_EQ(onDevice.prompts().size(), 4);
}

TEST_F(AssistantTest, ASecondPieceFailingEndsTheCall) {
    // The list is served in order. The third reply is there so that a wrongly sent final request
    // would succeed and show up in the count.
    server.reply("POST", "/v1/chat/completions",
                 QList<Response>{answer("ok"), Response::json(QJsonObject{}, 500), answer("final")});
    EXPECT_THROW(Assistant::completeLong("f", QString(60000, 'x') + "\n" + QString(60000, 'y'), "p", cloud(),
                                         {}, onDevice),
                 APIError);
    EXPECT_EQ(server.requestCount(), 2) << "no final request";
}

TEST(AssistantText, Chunks) {
    // A single line is never cut: 16 letters stay together although the limit is 10. A line break
    // is added at the end.
    EXPECT_EQ(Assistant::chunks("abcdefghijklmnop", 10), QStringList{"abcdefghijklmnop\n"});
    // Line breaks count towards the limit: 5 + 5 = 10 just fits, and the third line would make it
    // 14 or more, so it starts a new chunk.
    EXPECT_EQ(Assistant::chunks("aaaa\nbbbb\ncccc", 10), (QStringList{"aaaa\nbbbb\n", "cccc\n"}));
    // The text after the last line break is an empty line, which gets a line break of its own.
    EXPECT_EQ(Assistant::chunks("a\n", 10), QStringList{"a\n\n"});
}

TEST(AssistantText, JsonObject) {
    // The results match a parse of the span from the first opening brace to the last closing one.
    // Surrounding prose, code fences and a one-element array fall away, while two objects leave
    // text between them that is not valid JSON.
    const struct {
        const char* reply;
        std::optional<QJsonObject> expected;
    } cases[] = {
        {"Sure! {\"action\": \"search\"} done", QJsonObject{{"action", "search"}}},
        {"```json\n{\"a\": 1}\n```", QJsonObject{{"a", 1}}},
        {"{\"a\": 1} and {\"b\": 2}", std::nullopt},
        {"[{\"a\": 1}]", QJsonObject{{"a", 1}}},
        {"[{\"a\": 1}, {\"b\": 2}]", std::nullopt},
        {"no json", std::nullopt},
        {"} backwards {", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(Assistant::jsonObject(c.reply), c.expected);
    }
}

TEST(AppleModelTest, StatusAndRespond) {
    FakeOnDeviceModel model;
    const std::pair<Availability, const char*> cases[] = {
        {Availability::unsupportedSystem, "Not available on this system"},
        {Availability::available, "Ready"},
        {Availability::deviceNotEligible, "This computer has no on-device language model"},
        {Availability::notEnabled, "The on-device language model is turned off"},
        {Availability::modelNotReady, "The on-device model is still downloading"},
        {Availability::unavailable, "Unavailable"},
    };
    for (const auto& [state, text] : cases) {
        model.state = state;
        EXPECT_EQ(AppleModel::status(model), text);
    }
    EXPECT_EQ(AppleModel::status(), "Not available on this system") << "Linux has no on-device model";
    EXPECT_FALSE(AppleModel::isAvailable());
    EXPECT_THROW(AppleModel::respond("i", "p"), APIError);
    // The loop above ended on the unavailable state, so the order of its table matters to this
    // check.
    AppleModel::prewarm(model);
    EXPECT_EQ(model.prewarms(), 0) << "not while unavailable";
    model.state = Availability::available;
    AppleModel::prewarm(model);
    EXPECT_EQ(model.prewarms(), 1);
    // The leading spaces and the thought are what other callers strip, so getting them back shows
    // that respond passes on the raw text.
    model.answer = [](const QString&, const QString&, const CancellationToken&) {
        return QString("  <think>x</think> hi");
    };
    EXPECT_EQ(AppleModel::respond("i", "p", {}, model), "  <think>x</think> hi") << "returned unchanged";
}

TEST(AppleModelTest, CanTranslate) {
    // One letter of a refused script is enough to reject a text that is otherwise Latin.
    // Devanagari digits and the rupee sign are not letters and pass. U+FB50 and U+FE70 open the
    // two Arabic presentation form blocks, and U+1E9E is a Latin letter far from the basic range.
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"Hello, wie geht's? Ça va très bien.", true},
        {"", true},
        {"meeting at नौ", false},
        {"Привет", false},
        {"Γειά", false},
        {"שלום", false},
        {"สวัสดี", false},
        {"مرحبا", false},
        {"你好 こんにちは 안녕", true},
        {"hello \uFB50", false},
        {"hello \uFE70x", false},
        {"STRA\u1E9EE", true},
        {"१२३ 42 ₹", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AppleModel::canTranslate(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(WithLimit, AnswerTimeOutAndFailure) {
    auto quick = Cleanup::withLimit<QString>(
        5, [](const CancellationToken&) { return std::optional<QString>("fast"); });
    EXPECT_EQ(quick, "fast");

    QElapsedTimer timer;
    timer.start();
    bool sawCancel = false;
    // The work would wait 30 s, but cancelling the token wakes it after about 0.05 s. Its late
    // value is dropped. The test reads sawCancel right after the call, so it relies on the work
    // having ended by then.
    auto slow =
        Cleanup::withLimit<QString>(0.05, [&](const CancellationToken& token) -> std::optional<QString> {
            token.wait(std::chrono::seconds(30));
            sawCancel = token.isCancelled();
            return QString("late");
        });
    EXPECT_EQ(slow, std::nullopt);
    EXPECT_TRUE(sawCancel) << "the time limit stops the work itself";
    // The bound lies well below the 30 s wait, so it tells a cancelled wait from one that ran out.
    EXPECT_LT(timer.elapsed(), 10000);

    // An exception in the work comes back as an empty result, which a caller cannot tell from a
    // time-out.
    auto failing = Cleanup::withLimit<QString>(5, [](const CancellationToken&) -> std::optional<QString> {
        throw std::runtime_error("model refused");
    });
    EXPECT_EQ(failing, std::nullopt);
}

class DevanagariTest : public AssistantTest {
protected:
    ProviderEndpoint endpoint() const { return {server.url("/v1"), "sk", "", "small", "big", "", "openai"}; }
    // Ten words. The replies below are judged by their word count against this.
    const QString transcript = QString::fromUtf8("ایک دو تین چار پانچ چھ سات آٹھ نو دس");
};

TEST_F(DevanagariTest, AcceptsOnlyFaithfulDevanagari) {
    EXPECT_EQ(Cleanup::toDevanagari(transcript, false, endpoint()), std::nullopt);
    EXPECT_EQ(server.requestCount(), 0) << "no cloud, no request";

    // Seven words for ten are enough and come back trimmed; six are too few. The third reply has
    // eight words but is still in Arabic script, so its length does not help it.
    const struct {
        const char* reply;
        std::optional<QString> expected;
    } cases[] = {
        {"\n  एक दो तीन चार पांच छह सात  \n", QString::fromUtf8("एक दो तीन चार पांच छह सात")},
        {"एक दो तीन चार पांच छह", std::nullopt},
        {"ایک دو تین چار پانچ چھ سات آٹھ", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        server.reply("POST", "/v1/chat/completions", answer(QString::fromUtf8(c.reply)));
        EXPECT_EQ(Cleanup::toDevanagari(transcript, true, endpoint()), c.expected);
    }
    const auto request = server.requests().last().json();
    EXPECT_EQ(request.value("model"), "big");
    EXPECT_EQ(request.value("temperature").toDouble(), 0.0);
    // Pins the instruction's length in UTF-8 bytes, not characters, so any edit that changes its
    // size must update this number.
    EXPECT_EQ(
        request.value("messages").toArray().at(0).toObject().value("content").toString().toUtf8().size(),
        424);

    server.reply("POST", "/v1/chat/completions", answer(QString::fromUtf8("नमस्ते")));
    EXPECT_EQ(Cleanup::toDevanagari(QString::fromUtf8("سلام"), true, endpoint()), QString::fromUtf8("नमस्ते"))
        << "a transcript without spaces is one word";
}

} // namespace
} // namespace talvoren

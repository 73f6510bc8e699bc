/*
 * Checks how speaker names are taken from a language model's reply. read() is tested alone on
 * reply texts, and resolve() is tested with the request it sends to the fake server and with the
 * ways it can fail. Both return a map from label to name, in which a label without a usable name
 * is absent.
 */
#include "meetings/SpeakerNames.h"

#include "ProviderFixture.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::ProviderFixture;

TEST(SpeakerNamesRead, OnlyClearUsableNamesForAskedLabels) {
    const QStringList labels{"Speaker 1", "Speaker 2"};
    const QString thirty(30, QLatin1Char('a'));
    struct Case {
        QString reply;
        QMap<QString, QString> expected;
    };
    // The object is found inside surrounding prose, and names are trimmed. A lowercase "greta" is
    // refused, as is the name in Devanagari, while the accented Émile passes. When two labels
    // claim the same name, the first keeps it. The length limit is 30 characters: A plus 30
    // letters is refused, A plus 29 is kept. You is refused only as a whole name, so Youssef
    // stays. Labels that were not asked for, values that are not strings and broken JSON yield
    // nothing.
    const Case cases[] = {
        {R"(Sure! {"Speaker 1": "Greta", "Speaker 2": ""} hope that helps)", {{"Speaker 1", "Greta"}}},
        {R"({"Speaker 1": "  greta ", "Speaker 2": " Greta	"})", {{"Speaker 2", "Greta"}}},
        {R"({"Speaker 1": "Greta", "Speaker 2": "Greta"})", {{"Speaker 1", "Greta"}}},
        {R"({"Speaker 1": "सुनीता", "Speaker 2": "Sunita"})", {{"Speaker 2", "Sunita"}}},
        {R"({"Speaker 1": "A)" + QString(30, QLatin1Char('a')) + R"(", "Speaker 2": "A)" +
             QString(29, QLatin1Char('a')) + R"("})",
         {{"Speaker 2", "A" + QString(29, QLatin1Char('a'))}}},
        {R"({"Speaker 1": "You", "Speaker 2": "Youssef"})", {{"Speaker 2", "Youssef"}}},
        {R"({"Speaker 3": "Ana", "Speaker 1": 7})", {}},
        {R"(} nothing {)", {}},
        {R"({"Speaker 1": "Greta")", {}},
        {R"(["Greta"])", {}},
        // A name that would break the transcript's line form is refused.
        {R"({"Speaker 1": "Ana\nSpeaker 2: hi", "Speaker 2": "Bo: x"})", {}},
        {R"({"Speaker 1": "Ana]", "Speaker 2": "Émile"})", {{"Speaker 2", "Émile"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeakerNames::read(c.reply, labels), c.expected) << c.reply.toStdString();
}

class SpeakerNamesResolve : public ProviderFixture {};

TEST_F(SpeakerNamesResolve, AsksTheSmartModelWithTheStartOfTheTranscript) {
    server.reply("POST", chatPath, answer(R"({"Speaker 1": "Greta"})"));
    const QString transcript = QString(10000, QLatin1Char('x'));
    const auto names = SpeakerNames::resolve(transcript, {"Speaker 1", "Speaker 2"}, cloud());
    EXPECT_EQ(names, (QMap<QString, QString>{{"Speaker 1", "Greta"}}));
    // Stops the test here if no request was made, because first() must not be called on an empty
    // list.
    ASSERT_EQ(chats().size(), 1);
    // The user message is 6000 characters of the transcript's 10000, with no heading around them.
    EXPECT_EQ(chats().first().second.size(), 6000);
    EXPECT_TRUE(chats().first().first.startsWith("You read the start of a meeting transcript. Some "
                                                 "participants are labelled Speaker 1, Speaker 2.\n"));
    EXPECT_EQ(server.request(0).json().value("model").toString(), QStringLiteral("smart-model"));
    EXPECT_EQ(server.request(0).json().value("temperature").toDouble(), 0.0);
}

TEST_F(SpeakerNamesResolve, EveryFailureIsAnEmptyMap) {
    EXPECT_TRUE(SpeakerNames::resolve("t", {}, cloud()).isEmpty());
    // With no labels there is nothing to ask, so no request may go out. The count has to be read
    // before the next call sends one.
    EXPECT_EQ(server.requestCount(), 0);
    server.reply("POST", chatPath, Response::json(QByteArray(R"({"error":{"message":"bad"}})"), 400));
    EXPECT_TRUE(SpeakerNames::resolve("t", {"Speaker 1"}, cloud()).isEmpty());
    // Having no provider gives an empty map here, where MeetingTools::run throws.
    EXPECT_TRUE(SpeakerNames::resolve("t", {"Speaker 1"}, offline()).isEmpty());
}

} // namespace
} // namespace talvoren

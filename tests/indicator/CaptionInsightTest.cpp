/*
 * Checks how a caption is summed up: its shape, whether it is a list or holds a correction, how
 * many fillers it has and which language label it earns. A fake recogniser with one fixed answer
 * replaces real detection, so a result depends on the text and the settings passed in. The first
 * suite runs one test per row and expects no language label; the second varies the recogniser and
 * the output language.
 */
#include "indicator/CaptionInsight.h"

#include "support/FakeLanguageRecognizer.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::FakeLanguageRecognizer;

struct ShapeCase {
    const char* name;
    QString text;
    QString structure;
    bool isList;
    bool correction;
    int fillers;
};

class CaptionInsightShape : public ::testing::TestWithParam<ShapeCase> {};

// Captions of fewer than four words never reach the language step; longer ones meet a
// recogniser that hears English.
TEST_P(CaptionInsightShape, DescribesTheCaption) {
    FakeLanguageRecognizer english;
    english.answer({{QStringLiteral("en"), 0.99}});
    const ShapeCase& c = GetParam();
    // The recogniser is passed by address, so it has to outlive the call. The middle argument is
    // the output language, left unset here.
    const CaptionInsight insight = CaptionInsight::of(c.text, {{QStringLiteral("en")}, QString(), &english});
    EXPECT_EQ(insight.structure, c.structure);
    EXPECT_EQ(insight.isList, c.isList);
    EXPECT_EQ(insight.correction, c.correction);
    EXPECT_EQ(insight.fillers, c.fillers);
    EXPECT_FALSE(insight.language) << "plain English with no output language shows none";
}

// The name of a row becomes part of the test's name, so it must be unique and hold just letters,
// digits or underscores. The count after the dot is the number of items: "milk, eggs and bread"
// gives 3, "First, ... Second, ..." gives 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptionInsightShape,
    ::testing::Values(
        ShapeCase{"empty", "", "", false, false, 0},
        ShapeCase{"digitsAndPunctuation", "12, 3.5 — 7!", "", false, false, 0},
        ShapeCase{"questionWithoutMark", "Um so what time is it", "Question", false, false, 1},
        ShapeCase{"onlySkippedWords", "okay um", "Sentence", false, false, 1},
        ShapeCase{"endsWithQuestionMark", "It works. It ships! Done?", "Question", false, false, 0},
        ShapeCase{"threeSentences", "It works. It ships! Done.", "3 sentences", false, false, 0},
        ShapeCase{"correctionAcrossPunctuation", "Buy milk, no wait, buy bread", "Sentence", false, true, 0},
        ShapeCase{"meantAloneIsNoCorrection", "I meant it", "Sentence", false, false, 0},
        ShapeCase{"threeFillers", "Um, uh, umm", "Sentence", false, false, 3},
        ShapeCase{"unknownFillerSpelling", "Ummm", "Sentence", false, false, 0},
        ShapeCase{"oneSpokenBullet", "bullet point groceries", "Bullet points", true, false, 0},
        ShapeCase{"countedBullets", "I need three things: milk, eggs and bread.", "Bullet points · 3", true,
                  false, 0},
        ShapeCase{"numbered", "First, buy milk. Second, call the bank.", "Numbered list · 2", true, false, 0},
        ShapeCase{"apostrophesJoinWords", "don't um can't", "Sentence", false, false, 1}),
    [](const ::testing::TestParamInfo<ShapeCase>& row) { return std::string(row.param.name); });

TEST(CaptionInsightLanguage, ShowsTheLanguageOnlyWhenWorthIt) {
    FakeLanguageRecognizer english;
    english.answer({{QStringLiteral("en"), 0.99}});
    FakeLanguageRecognizer spanish;
    spanish.answer({{QStringLiteral("es"), 0.99}});
    const QStringList spoken{QStringLiteral("en"), QStringLiteral("es")};
    struct Case {
        QString text;
        QString output;
        const LanguageRecognizer* recognizer;
        std::optional<QString> language;
    };
    // Three words give no label even with Hindi as output. English shows up once the output
    // differs from it, as "English → Hindi". Spanish is shown without an output language too, and
    // an output equal to the detected language adds no arrow.
    const Case cases[] = {
        {QStringLiteral("three words only"), QStringLiteral("Hindi (हिन्दी)"), &english, std::nullopt},
        {QStringLiteral("we could meet on Wednesday"), QString(), &english, std::nullopt},
        {QStringLiteral("we could meet on Wednesday"), QStringLiteral("Hindi (हिन्दी)"), &english,
         QStringLiteral("English → Hindi")},
        {QStringLiteral("podemos vernos el miércoles"), QString(), &spanish, QStringLiteral("Spanish")},
        {QStringLiteral("podemos vernos el miércoles"), QStringLiteral("Spanish"), &spanish,
         QStringLiteral("Spanish")},
    };
    for (const Case& c : cases) {
        const CaptionInsight insight = CaptionInsight::of(c.text, {spoken, c.output, c.recognizer});
        // Compares optionals, so a row with nullopt fails if a label is present, even an empty
        // one.
        EXPECT_EQ(insight.language, c.language) << c.text.toStdString() << " / " << c.output.toStdString();
    }
}

} // namespace
} // namespace talvoren

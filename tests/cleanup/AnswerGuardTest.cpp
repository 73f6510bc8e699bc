/*
 * Checks the guard that decides whether a cleaned-up answer may replace the dictated text, or must
 * be rejected. Most cases are table rows: an answer and the raw words go through
 * Cleanup::sanitize, which returns the text to use or nothing. The single tests behind it, for
 * structure, sign-offs and changed facts, are also called directly where a row could not tell
 * which of them decided. The last two tests cover the set of allowed words and the pattern helper.
 * No state is shared between the tests.
 */
#include "cleanup/AnswerGuard.h"

#include "cleanup/TextRewrite.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace talvoren {
namespace {

// Lets a failed comparison print the text itself, as UTF-8.
std::string str(const QString& text) {
    return text.toStdString();
}

struct Row {
    const char* name;
    QString answer;
    QString raw;
    std::optional<QString> expected; // none: rejected
    // The flags come before `allowed` here but after it in the call to sanitize, so a row follows
    // the order of these fields. Rows that stop early get the defaults: same language, no prompt
    // style, no extra words.
    bool translating = false;
    bool promptStyle = false;
    QSet<QString> allowed = {};
};

// Must return void, because ASSERT_EQ leaves the function it stands in. A row that is accepted
// where rejection was expected, or the reverse, therefore ends the table, while a mere difference
// in text lets the later rows run.
void expectRows(std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<QString> got =
            Cleanup::sanitize(row.answer, row.raw, row.allowed, row.translating, row.promptStyle);
        // Once this holds, both sides have a text or neither has, so `row.expected` can be read
        // below after testing `got` alone.
        ASSERT_EQ(got.has_value(), row.expected.has_value()) << (got ? str(*got) : "rejected");
        if (got) {
            EXPECT_EQ(str(*got), str(*row.expected));
        }
    }
}

TEST(AnswerGuardTest, UnwrapsAndLimitsTheAnswer) {
    // Ten spoken characters allow an answer of 60, or 80 when translating; 61 and 81 are rejected.
    // Those answers are one unbroken run of x, a single word, so that length decides and not the
    // wording.
    const QString tenCharacters = QStringLiteral("abcdefghij");
    expectRows({
        {"plain", "Send it.", "send it", "Send it."},
        {"quotesDropped", "  \"Send it.\"\n", "send it", "Send it."},
        {"quotesKeptWhenSpoken", "\"Send it.\"", "\"send it\"", "\"Send it.\""},
        {"tagsRemoved", "<transcript>\nSend it.\n</transcript>", "send it", "Send it."},
        {"onlyTags", "<transcript></transcript>", "send it", std::nullopt},
        {"onlyQuotes", "\"\"", "send it", std::nullopt},
        {"blank", " \n ", "send it", std::nullopt},
        {"sixtyCharacters", QString(60, u'x'), tenCharacters, QString(60, u'x')},
        {"sixtyOneCharacters", QString(61, u'x'), tenCharacters, std::nullopt},
        {"translatingEighty", QString(80, u'x'), tenCharacters, QString(80, u'x'), true},
        {"translatingEightyOne", QString(81, u'x'), tenCharacters, std::nullopt, true},
        // Characters as the reader sees them: an accented letter written with a combining mark is one.
        {"graphemesCounted", QString(60, u'x'), QStringLiteral("e\u0301").repeated(10), QString(60, u'x')},
    });
}

// Added structure passes only with a cue in the raw words. Bullets need something like "shopping
// list" or "first ... second", and a closing "Best regards" needs that phrase: "with regards" is
// not enough. Square brackets around a time are no placeholder.
TEST(AnswerGuardTest, RejectsInventedPlaceholdersListsAndSignOffs) {
    expectRows({
        {"placeholder", "Hi [Name], see you", "hi name see you", std::nullopt},
        {"placeholderSpoken", "Hi [Name], see you", "hi [name] see you", "Hi [Name], see you"},
        {"bracketedTime", "Meet at [10:30]", "meet at 10:30", "Meet at [10:30]"},
        {"inventedBullets", "- Buy milk\n- Buy eggs", "buy milk and buy eggs", std::nullopt},
        {"dictatedShoppingList", "Shopping list:\n- Buy milk\n- Buy eggs",
         "shopping list buy milk and buy eggs", "Shopping list:\n- Buy milk\n- Buy eggs"},
        {"dictatedCounting", "- Buy milk\n- Buy eggs", "first buy milk second buy eggs",
         "- Buy milk\n- Buy eggs"},
        {"inventedHeading", "Plan:\nWe ship on Friday", "we ship on friday", std::nullopt},
        {"oneLineColon", "We ship this:", "we ship this", "We ship this:"},
        {"inventedSignOff", "Thanks, see you tomorrow. Best regards", "thanks see you tomorrow with regards",
         std::nullopt},
        {"spokenSignOff", "Thanks, see you tomorrow. Best regards", "thanks see you tomorrow best regards",
         "Thanks, see you tomorrow. Best regards"},
    });
    // A colon makes a heading only when another line follows. The next case has one and counts as
    // invented, although "groceries" itself was spoken.
    EXPECT_FALSE(Cleanup::inventedStructure("Groceries:", "groceries"));
    EXPECT_TRUE(Cleanup::inventedStructure("Groceries:\nmilk and eggs", "groceries milk and eggs"));
    // Indentation, a blank line between the items and mixed bullet signs do not hide a list. It
    // takes two bullets, though: the single one in the next case is no list.
    EXPECT_TRUE(Cleanup::inventedStructure("  • milk\n\n  * eggs  ", "milk eggs"));
    EXPECT_FALSE(Cleanup::inventedStructure("• milk\neggs", "milk eggs"));
    // The Hindi word for "first" is a counting cue just as the English one is, so these bullets
    // count as dictated.
    EXPECT_FALSE(Cleanup::inventedStructure("- milk\n- eggs", "पहला milk"));
    // A greeting that ends in a colon is no heading, even with a line after it.
    EXPECT_FALSE(Cleanup::inventedStructure("Hi Sam:\nsee you", "hi sam see you"));
    EXPECT_TRUE(Cleanup::inventedSignOff("Yours truly, Sam", "sam"));
    // Letter case is ignored when the phrase is looked for in the raw words.
    EXPECT_FALSE(Cleanup::inventedSignOff("Yours truly, Sam", "YOURS TRULY sam"));
}

TEST(AnswerGuardTest, RejectsChangedFacts) {
    // Translating switches off the comparison of numbers, negations and prepone against postpone,
    // since those words change with the language. An e-mail address reads the same in any
    // language, so a changed one is rejected even then.
    expectRows({
        {"changedNumber", "Budget is 6 lakh.", "budget is 5 lakh", std::nullopt},
        {"correctedNumber", "Budget is 6 lakh.", "budget is 5 lakh sorry 6 lakh", "Budget is 6 lakh."},
        {"spokenNumber", "Call at 5.", "call at five", "Call at 5."},
        {"inventedNumber", "Send the 2 reports.", "send the report", std::nullopt},
        {"inventedNumberTranslated", "Envoie les 2 rapports.", "send the report", "Envoie les 2 rapports.",
         true},
        {"meridiemChanged", "At 5 a.m.", "at 5 p.m.", std::nullopt},
        {"meridiemKept", "At 5 PM.", "at 5 p.m.", "At 5 PM."},
        {"negationDropped", "Send it.", "don't send it", std::nullopt},
        {"retractionIsNoNegation", "Send it.", "no wait send it", "Send it."},
        {"preponeTurned", "Postpone the call.", "prepone the call", std::nullopt},
        {"postponeTurned", "Prepone the call.", "postpone the call", std::nullopt},
        {"translatedPrepone", "Postpone the call.", "prepone the call", "Postpone the call.", true},
        {"translatedNegation", "Envoie-le.", "don't send it", "Envoie-le.", true},
        {"emailChanged", "Mail priya@example.org.", "mail priya@example.com", std::nullopt},
        {"emailChangedTranslated", "Écris à priya@example.org.", "mail priya@example.com", std::nullopt,
         true},
    });
    // These rows ask changesFacts alone, so no other rule of sanitize can decide the result.
    // Numbers compare by value: "1,50,000" is 150000, "007" is 7, and 2 lakh 50 thousand is
    // 200,000 + 50,000 = 250000. Their order is free, but "3 and 3" for "3 and 12" loses the 12.
    // After a spoken correction the later value counts, so "5, i mean 7" must give 7.
    const struct {
        const char* answer;
        const char* raw;
        bool translating;
        // True means that a fact was changed, so it stands for a rejection, the opposite sense to
        // a filled `expected` in Row. Leaving out a spoken "pm" is such a change.
        bool changes;
    } rows[] = {
        {"Pay 150000.", "pay 1,50,000", false, false},
        {"Agent 7.", "agent 007", false, false},
        {"Rooms 3 and 12.", "rooms 12 and 3", false, false},
        {"Rooms 3 and 3.", "rooms 3 and 12", false, true},
        {"Pay 250000.", "pay 2 lakh 50 thousand", false, false},
        {"Pay 7.", "pay 5, i mean 7", false, false},
        {"Meet at 5 p.m.", "meet at 5 pm", false, false},
        {"Meet at 5 a.m.", "meet at 5 p.m. actually at 5 a.m.", false, false},
        {"Meet at 5.", "meet at 5 pm", false, true},
        {"Mail PRIYA@EXAMPLE.COM", "mail priya@example.com", false, false},
        {"It is not here.", "it's not here", false, false},
        {"Never mind.", "no no never mind", false, false},
        {"Mind.", "no no never mind", false, true},
    };
    for (const auto& row : rows) {
        // These rows have no name, so the pair of texts identifies a failure.
        SCOPED_TRACE(std::string(row.raw) + " -> " + row.answer);
        EXPECT_EQ(Cleanup::changesFacts(row.answer, row.raw, row.translating), row.changes);
    }
}

TEST(AnswerGuardTest, RejectsAnswersThatAnswerOrRewrite) {
    // Lower-case words, the form allowedWords produces. Without them three of the four words in
    // "Deploy Kubernetes cluster helm" are new and the answer is rejected.
    const QSet<QString> context{"kubernetes", "cluster", "helm"};
    // Three measures meet here. A question must keep its question mark, except in prompt style.
    // New words are weighed by share: two of four in "Send the new document" are too many, one of
    // four in "Send the file now" is not, and an answer of just three words passes even when all
    // are new. Enough of the spoken words must also survive: three of six will do, two of six will
    // not. Translations skip these tests.
    expectRows({
        {"answeredQuestion", "It is 5.", "what time is it", std::nullopt},
        {"answeredQuestionWords", "It is noon.", "what time is it", std::nullopt},
        {"questionKept", "What time is it?", "what time is it", "What time is it?"},
        {"promptStyleNoQuestionTest", "It is noon.", "what time is it", "It is noon.", false, true},
        {"fillersBeforeQuestion", "You should go.", "you should go", std::nullopt},
        {"fillersThenStatement", "Um, the plan works.", "um so the plan works", "Um, the plan works."},
        // A request asked as a question after a filler: the answer that drops its question mark has
        // turned it into a statement, and the local rules type the take instead.
        {"fillerThenQuestionAsStatement", "So can you send me the quarterly report by friday.",
         "so can you send me the quarterly report by friday", std::nullopt},
        {"fillerThenQuestionKept", "So can you send me the quarterly report by Friday?",
         "so can you send me the quarterly report by friday",
         "So can you send me the quarterly report by Friday?"},
        {"threeNovelWords", "Completely different words", "hello there", "Completely different words"},
        {"halfNovel", "Send the new document", "send the file", std::nullopt},
        {"quarterNovel", "Send the file now", "send the file", "Send the file now"},
        {"numbersAreNotNovel", "Send the 3 files", "send the three files", "Send the 3 files"},
        {"contextWordsAllowed", "Deploy Kubernetes cluster helm", "deploy it",
         "Deploy Kubernetes cluster helm", false, false, context},
        {"contextWordsMissing", "Deploy Kubernetes cluster helm", "deploy it", std::nullopt},
        {"twoOfSixKept", "Alpha beta.", "alpha beta gamma delta epsilon zeta", std::nullopt},
        {"threeOfSixKept", "Alpha beta gamma.", "alpha beta gamma delta epsilon zeta", "Alpha beta gamma."},
        {"spokenNumbersNotLostContent", "Buy 3 apples, 2 pears.", "buy three apples and two pears please",
         "Buy 3 apples, 2 pears."},
        {"translationSkipsWordTests", "Quelle heure est-il", "what time is it", "Quelle heure est-il", true},
    });
}

TEST(AnswerGuardTest, AllowedWordsComeFromVocabularyAndTextBefore) {
    CleanupInput input;
    // The apostrophe splits a name, so "O'Neil" gives "o" and "neil", and a term of two words
    // gives two entries.
    input.vocabulary = {QStringLiteral("Kubernetes cluster"), QStringLiteral("O'Neil")};
    EXPECT_EQ(Cleanup::allowedWords(input), QSet<QString>({"kubernetes", "cluster", "o", "neil"}));
    // The text before the cursor adds to the vocabulary and does not replace it. Its words are
    // lower-cased and lose their punctuation in the same way.
    input.context.textBefore = QStringLiteral("We use Helm!");
    EXPECT_EQ(Cleanup::allowedWords(input),
              QSet<QString>({"kubernetes", "cluster", "o", "neil", "we", "use", "helm"}));
}

TEST(AnswerGuardTest, MatchesListsEveryMatchInOrder) {
    EXPECT_EQ(TextRewrite::matches(QStringLiteral("a1 b22 c333"), QStringLiteral("\\d+")),
              QStringList({"1", "22", "333"}));
    // Matching is case-sensitive, so only two of the four letters count, and equal matches are
    // each listed.
    EXPECT_EQ(TextRewrite::matches(QStringLiteral("Aa aA"), QStringLiteral("a")), QStringList({"a", "a"}));
    // A pattern that is not a valid expression gives an empty list, the same as no match.
    EXPECT_TRUE(TextRewrite::matches(QStringLiteral("a(b"), QStringLiteral("(")).isEmpty());
}

} // namespace
} // namespace talvoren

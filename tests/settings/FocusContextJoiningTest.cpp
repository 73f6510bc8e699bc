#include "settings/FocusContext.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

FocusContext before(std::optional<QString> textBefore) {
    FocusContext context;
    context.textBefore = std::move(textBefore);
    return context;
}

struct Case {
    std::optional<QString> textBefore;
    QString text;
    QString expected;
};

TEST(FocusContextJoiningTest, SpacedWithKnownTextBefore) {
    const Case cases[] = {
        {"Hello", "world", " world"},
        {"Hello ", "world", "world"},
        {"Hello\n", "world", "world"},
        {"Hello\u00a0", "world", "world"},
        {"(", "world", "world"},
        {"\u201C", "world", "world"},
        {"#", "tag", "tag"},
        {"Hello", ", then", ", then"},
        {"Hello", "\u2019s", "\u2019s"},
        {"Hello", "?", "?"},
        {"", "world", "world"},
        {"Hello", "", ""},
        {"caf\u00e9", "ok", " ok"},
        {"(\u0301", "x", " x"}, // a bracket carrying an accent is another character
        {"👍", "great", " great"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(before(c.textBefore).spaced(c.text, true), c.expected)
            << c.textBefore->toStdString() << "|" << c.text.toStdString();
        EXPECT_EQ(before(c.textBefore).spaced(c.text, false), c.expected);
    }
}

TEST(FocusContextJoiningTest, SpacedWithNothingKnownBefore) {
    const FocusContext unknown = before(std::nullopt);
    EXPECT_EQ(unknown.spaced("Hi", true), "Hi ");
    EXPECT_EQ(unknown.spaced("Hi ", true), "Hi ");
    EXPECT_EQ(unknown.spaced("Hi\n", true), "Hi\n");
    EXPECT_EQ(unknown.spaced("", true), "");
    EXPECT_EQ(unknown.spaced("Hi", false), "Hi");
}

TEST(FocusContextJoiningTest, Continued) {
    const Case cases[] = {
        {"I think", "The plan works", "the plan works"},
        {"I think  \t", "The plan works", "the plan works"},
        {"Done.", "The plan works", "The plan works"},
        {"I think\n", "The plan works", "The plan works"},
        {"and", "I will", "I will"},
        {"and", "I'm in", "I'm in"},
        {"so", "API keys", "API keys"},
        {"and", "A cat", "a cat"},
        {"and", "Paris is big", "Paris is big"},
        {"first,", "Then we go", "then we go"},
        {"item 3", "It's fine", "it's fine"},
        {"we saw", "\"What\" she said", "\"what\" she said"},
        {"and", "123", "123"},
        {"", "The end", "The end"},
        {std::nullopt, "The end", "The end"},
        {"Ok?", "Why", "Why"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(before(c.textBefore).continued(c.text), c.expected)
            << c.textBefore.value_or("<absent>").toStdString() << "|" << c.text.toStdString();
}

TEST(FocusContextJoiningTest, ContinuesSentence) {
    const std::pair<std::optional<QString>, bool> cases[] = {
        {"I think", true}, {"total 42 ", true}, {"well,\t", true},     {"Done.", false},
        {"line\n", false}, {"", false},         {std::nullopt, false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(before(text).continuesSentence(), expected) << text.value_or("<absent>").toStdString();
}

TEST(FocusContextJoiningTest, CaretFollows) {
    EXPECT_TRUE(before("xx abc ").caretFollows("abc"));
    EXPECT_TRUE(before("xx abc").caretFollows("  abc\n"));
    EXPECT_FALSE(before(std::nullopt).caretFollows("abc"));
    EXPECT_FALSE(before("xx abc").caretFollows("   "));
    EXPECT_FALSE(before("xx abd").caretFollows("abc"));

    // Only the last 200 characters are compared: the field may hold just the end of a long text.
    const QString head(100, QLatin1Char('h'));
    const QString tail(200, QLatin1Char('t'));
    EXPECT_TRUE(before(tail).caretFollows(head + tail));
    EXPECT_FALSE(before(tail.mid(1)).caretFollows(head + tail));
}

TEST(FocusContextJoiningTest, Tables) {
    EXPECT_EQ(FocusContext::sentenceStarters().size(), 71);
    for (const char* w : {"what", "it's", "although", "any", "the"})
        EXPECT_TRUE(FocusContext::sentenceStarters().contains(QString::fromUtf8(w))) << w;
    EXPECT_EQ(FocusContext::noSpaceAfter().size(), 11);
    EXPECT_EQ(FocusContext::noSpaceBefore().size(), 11);
}

} // namespace
} // namespace talvoren

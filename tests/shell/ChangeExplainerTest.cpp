/*
 * Checks how a dictation's raw words are compared with the cleaned text, how the difference is put
 * into sentences and how it is drawn. ChangeExplainer::diff turns the two strings into tokens
 * marked same, added or removed; ChangeView::render writes such tokens into a document, and
 * summary describes the same pair of strings in words. The first tests are tables of inputs with
 * exact results, so the order of tokens and sentences counts. The last two look at the character
 * formats and at rendered pictures.
 */
#include "settings-window/ChangeExplainer.h"
#include "settings-window/ChangeView.h"
#include "shell/ViewRender.h"
#include "ui/Talv.h"

#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using ChangeExplainer::Kind;
using ChangeExplainer::Token;

TEST(ChangeExplainerTest, DiffMarksWordsInReadingOrder) {
    struct Case {
        const char* raw;
        const char* text;
        QList<Token> tokens;
    };
    // Words match regardless of case and punctuation, and a match shows the cleaned text's
    // spelling: "go" and "go." give "go.". A word matches once, so of "so so" the first pairs with
    // "So" and the second is removed. Where a word was replaced, the new one comes before the old.
    const QList<Case> cases{
        {"teh cat", "the cat", {{"the", Kind::added}, {"teh", Kind::removed}, {"cat", Kind::same}}},
        {"um so so we go",
         "So we go.",
         {{"um", Kind::removed},
          {"So", Kind::same},
          {"so", Kind::removed},
          {"we", Kind::same},
          {"go.", Kind::same}}},
        // Punctuation alone never matches, not even itself.
        {"a — b", "a — b", {{"a", Kind::same}, {"—", Kind::added}, {"—", Kind::removed}, {"b", Kind::same}}},
        {"", "new words", {{"new", Kind::added}, {"words", Kind::added}}},
        {"old\twords\n", "", {{"old", Kind::removed}, {"words", Kind::removed}}},
        {"Don't stop", "dont STOP!", {{"dont", Kind::same}, {"STOP!", Kind::same}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChangeExplainer::diff(c.raw, c.text), c.tokens) << c.raw << " -> " << c.text;
}

// Distinct words of letters only ("xaa", "xab"…), so that no rule about repeats applies.
QString words(int count, char first) {
    // Two letters count in base 26: i = 27 gives "bb" after the first letter, and i = 599 gives
    // "xb". The words stay distinct and made of letters up to a count of 26 × 26 = 676.
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString(QChar(first)) + QChar('a' + i / 26) + QChar('a' + i % 26);
    return list.join(' ');
}

TEST(ChangeExplainerTest, TooManyWordPairsAreNotCompared) {
    // 600 × 600 makes 360,000 pairs, which is over the limit. The result then holds only the words
    // of the cleaned text, all marked as same, and none of the raw ones.
    const QString raw = words(600, 'x');
    const QString text = words(600, 'y');
    const QList<Token> tokens = ChangeExplainer::diff(raw, text);
    ASSERT_EQ(tokens.size(), 600);
    EXPECT_TRUE(
        std::all_of(tokens.cbegin(), tokens.cend(), [](const Token& t) { return t.kind == Kind::same; }));
    EXPECT_EQ(tokens.first().text, "yaa");
    // 500 × 500 pairs is within the limit and compared.
    const QList<Token> compared =
        ChangeExplainer::diff(QStringList(500, "alpha").join(' '), QStringList(500, "beta").join(' '));
    // With no word in common, the 500 new words are all added and the 500 old ones all removed.
    EXPECT_EQ(compared.size(), 1000);
    // The summary follows the same limit: a pair too long to compare is reported as unchanged.
    EXPECT_EQ(ChangeExplainer::summary(raw, text), QStringList{"Kept exactly what you said"});
}

TEST(ChangeExplainerTest, SummarySentences) {
    struct Case {
        const char* raw;
        const char* text;
        QStringList sentences;
    };
    // The sentences come in a fixed order. Fillers are counted by occurrence but named once, in
    // alphabetical order: "um", "uh" and "um" give 3 fillers (uh, um). A number with a dot makes a
    // list only at the start of a line, so "step 2." does not.
    const QList<Case> cases{
        {"um so so we go",
         "So we go.",
         {"Removed 1 filler (um)", "Removed repeated words", "Added punctuation",
          "Reworded 1 word for grammar and clarity"}},
        {"um I think uh we um go", "I think we go", {"Removed 3 fillers (uh, um)"}},
        {"hello there", "hello there", {"Kept exactly what you said"}},
        {"the the end", "the the end", {"Removed repeated words"}},
        {"meet Tuesday no wait Wednesday",
         "meet Wednesday",
         {"Applied your correction", "Reworded 3 words for grammar and clarity"}},
        // Four sentences already: the rewording is left out.
        {"um the the plan is good no wait great",
         "The plan is great.",
         {"Removed 1 filler (um)", "Applied your correction", "Removed repeated words", "Added punctuation"}},
        {"buy milk eggs",
         "Buy:\n- milk\n- eggs",
         {"Made a list", "Added punctuation", "Reworded 2 words for grammar and clarity"}},
        {"step 2. is here", "step 2. is here", {"Kept exactly what you said"}},
        {"one two", "One.\n\nTwo.", {"Laid it out in paragraphs", "Added punctuation"}},
        {"seven items",
         "1. seven items",
         {"Made a list", "Added punctuation", "Reworded 1 word for grammar and clarity"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChangeExplainer::summary(c.raw, c.text), c.sentences) << c.raw << " -> " << c.text;
}

TEST(ChangeViewTest, RenderStrikesRemovedWordsAndColoursAddedOnes) {
    QTextDocument document;
    ChangeView::render(ChangeExplainer::diff("teh cat", "the cat"), &document);
    // Each token is followed by a space, the last one included.
    EXPECT_EQ(document.toPlainText(), "the teh cat ");
    QList<QTextCharFormat> formats;
    // Collects the format of each run of text and skips runs of spaces only, which leaves one
    // format per word in reading order: added, removed, same.
    for (QTextBlock::iterator it = document.begin().begin(); !it.atEnd(); ++it)
        if (!it.fragment().text().trimmed().isEmpty()) formats << it.fragment().charFormat();
    ASSERT_EQ(formats.size(), 3);
    // Added in green, struck out in red, each as text that reads on the window.
    const QColor window = QApplication::palette().color(QPalette::Window);
    EXPECT_FALSE(formats[0].fontStrikeOut());
    const QColor added = formats[0].foreground().color();
    EXPECT_GT(added.green(), added.red());
    EXPECT_GE(Talv::contrast(added, window), 4.5);
    EXPECT_TRUE(formats[1].fontStrikeOut());
    const QColor removed = formats[1].foreground().color();
    EXPECT_GT(removed.red(), removed.green());
    EXPECT_GE(Talv::contrast(removed, window), 4.5);
    // An unchanged word sets no colour of its own, so it takes the view's text colour in light and
    // dark.
    EXPECT_FALSE(formats[2].hasProperty(QTextFormat::ForegroundBrush));
}

TEST(ChangeViewTest, RendersInLightAndDark) {
    const auto [light, dark] = testing::renderLightAndDark("change", [] {
        auto view = std::make_unique<ChangeView>("um so so we go to the the store tomorrow",
                                                 "So we go to the store tomorrow.");
        view->resize(420, 140);
        view->setFixedWidth(420);
        return view;
    });
    EXPECT_GT(light.width(), 0);
    // A view that ignored the dark palette would give two pictures of nearly the same lightness
    // and miss this margin.
    EXPECT_GT(testing::averageLightness(light), testing::averageLightness(dark) + 60);
}

} // namespace
} // namespace talvoren

/*
 * Pins how text becomes a list, through three table-driven suites: rewriting a text, reporting the
 * kind and count of a list without rewriting it, and picking the bullet for an app. Each suite
 * pairs a case struct with a parameterized test, and googletest runs the test body once for each
 * row. The row's name becomes part of the test name and is also what a failure prints. Results are
 * compared character for character, so line breaks, blank lines and the space after a bullet are
 * part of the contract.
 */
#include "cleanup/ListFormat.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Both markers carry their trailing space, because expected lines are marker plus item with
// nothing between: "• " and "Milk" give "• Milk". ListFormat::bullet is held to the same form
// below.
const QString dot = QStringLiteral("• ");
const QString dash = QStringLiteral("- ");

// An aggregate filled by position. The last two fields have defaults, so most rows stop after the
// expected text; a row that changes capitalize has to spell out bullet first, as
// capitalizeOffKeepsSpokenCase does.
struct ApplyCase {
    // Used as a test name suffix, so it must be unique within its table and hold just ASCII
    // letters, digits and underscores, or googletest rejects the suite at startup.
    const char* name;
    QString text;
    // Equal to text in the rows where no list is recognized: declining means handing the input
    // back untouched, without even capitalizing it.
    QString written;
    QString bullet = dot;
    bool capitalize = true;
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the case type. Without it a failure would dump the struct's raw bytes.
void PrintTo(const ApplyCase& c, std::ostream* os) {
    *os << c.name;
}

class ListFormatApply : public testing::TestWithParam<ApplyCase> {};

TEST_P(ListFormatApply, WritesTheList) {
    const ApplyCase& c = GetParam();
    EXPECT_EQ(ListFormat::apply(c.text, c.bullet, c.capitalize), c.written);
}

// Some rows come in pairs around a limit. A counted list needs as many items as announced: "three
// things" with milk, eggs and bread passes, "two things" with the same three does not. An item may
// have eight words ("call the bank about the new loan today"); adding "later" makes nine and the
// whole text stays prose, short first item included. In "first a second b first c second d third
// e" the later "first" restarts the count, so the earlier part turns into the intro and c, d, e
// become items 1 to 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListFormatApply,
    testing::Values(
        ApplyCase{"ordinalsWithClosingMarker",
                  "First, buy milk. Second, call the bank. Finally, book the flight.",
                  "1. Buy milk\n2. Call the bank\n3. Book the flight"},
        ApplyCase{"countedWithClosingSentence", "I need three things: milk, eggs and bread. See you soon.",
                  "I need three things:\n• Milk\n• Eggs\n• Bread\n\nSee you soon."},
        ApplyCase{"countedStepsAreNumbered", "Three steps: open the app, sign in, pick a plan",
                  "Three steps:\n1. Open the app\n2. Sign in\n3. Pick a plan"},
        ApplyCase{"countedMismatchIsNoList", "two things: milk, eggs and bread",
                  "two things: milk, eggs and bread"},
        ApplyCase{"countedItemOfEightWordsFits",
                  "Two things: buy milk, call the bank about the new loan today",
                  "Two things:\n• Buy milk\n• Call the bank about the new loan today"},
        ApplyCase{"countedItemOfNineWordsFailsTheList",
                  "Two things: buy milk, call the bank about the new loan later today",
                  "Two things: buy milk, call the bank about the new loan later today"},
        ApplyCase{"countedClosingQuestionBecomesStatement", "Two questions: price, date. Can you confirm?",
                  "Two questions:\n• Price\n• Date\n\nCan you confirm."},
        ApplyCase{"countedIntroLosesLeadingFillers", "um so I need three things: milk, eggs and bread",
                  "I need three things:\n• Milk\n• Eggs\n• Bread"},
        ApplyCase{"oneNumberedMarkerBeforeClosingIsNoList", "first do this and lastly that",
                  "first do this and lastly that"},
        ApplyCase{"sequenceRestartsAtFirst", "first a second b first c second d third e",
                  "First a second b:\n1. C\n2. D\n3. E"},
        ApplyCase{"midClauseMarkerCountsWhenUnpunctuated",
                  "the first step is to plan the second step is to build",
                  "The:\n1. To plan the\n2. To build"},
        ApplyCase{"midClauseMarkerIgnoredWhenPunctuated",
                  "The first step is to plan. The second step is to build.",
                  "The first step is to plan. The second step is to build."},
        ApplyCase{"numberAndStepMarkers", "step one mix step two bake", "1. Mix\n2. Bake"},
        ApplyCase{"digitMarkers", "1) rinse 2) dry", "1. Rinse\n2. Dry"},
        ApplyCase{"andFinallyCloses", "first wash second dry and finally fold", "1. Wash\n2. Dry\n3. Fold"},
        ApplyCase{"singleSpokenBullet", "bullet point groceries", "• Groceries"},
        ApplyCase{"singleNumberedMarkerIsNoList", "first groceries", "first groceries"},
        ApplyCase{"spokenBulletsWithIntro", "groceries bullet milk next bullet eggs",
                  "Groceries:\n- Milk\n- Eggs", dash},
        ApplyCase{"typedDashLinesAreBulleted", "Shopping:\n- milk\n- eggs", "Shopping:\n• Milk\n• Eggs"},
        ApplyCase{"typedDigitLinesAreNumbered", "1. a\n2) b", "1. A\n2. B"},
        ApplyCase{"typedMixedLinesAreBulleted", "- a\n2. b", "• A\n• B"},
        ApplyCase{"typedListBlankLinesAndLaterMarkersInClosing",
                  "Plan:\n1. draft\n\n2. review\n\nThanks all\n3. extra",
                  "Plan:\n1. Draft\n2. Review\n\nThanks all\n3. extra"},
        ApplyCase{"shortItemLosesStopLongerKeepsBoth",
                  "Todo:\n- Call the bank.\n- Call the bank. Then pay.\nDone today",
                  "Todo:\n• Call the bank\n• Call the bank. Then pay.\n\nDone today"},
        ApplyCase{"typedOrdinalOpenersRemoved", "1. First, buy milk\n2. Then call mom",
                  "1. Buy milk\n2. Call mom"},
        ApplyCase{"capitalizeOffKeepsSpokenCase", "first buy milk second call the bank",
                  "1. buy milk\n2. call the bank", dot, false},
        ApplyCase{"lastItemSplitsOffClosingSentence",
                  "First, buy milk. Second, book the flight. Let me know if that works",
                  "1. Buy milk\n2. Book the flight\n\nLet me know if that works"},
        ApplyCase{"plainTextUnchanged", "We met today and talked it through.",
                  "We met today and talked it through."},
        ApplyCase{"emptyText", "", ""}),
    [](const testing::TestParamInfo<ApplyCase>& row) { return std::string(row.param.name); });

struct DetectCase {
    const char* name;
    QString text;
    // No list is written as an empty kind together with count 0. A single spoken bullet is already
    // a list of 1, while a lone "first" is not.
    ListFormat::Detection expected;
};

void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.name;
}

class ListFormatDetect : public testing::TestWithParam<DetectCase> {};

// Kind and count are checked apart, so a failure tells which one is off and Detection needs no
// equality operator or printer of its own.
TEST_P(ListFormatDetect, FindsKindAndCount) {
    const ListFormat::Detection found = ListFormat::detect(GetParam().text);
    EXPECT_EQ(found.kind, GetParam().expected.kind);
    EXPECT_EQ(found.count, GetParam().expected.count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListFormatDetect,
    testing::Values(
        DetectCase{"noList", "We met today.", {std::nullopt, 0}},
        DetectCase{"oneSpokenBullet", "bullet point groceries", {ListFormat::Kind::bulleted, 1}},
        DetectCase{"oneNumberedMarker", "first groceries", {std::nullopt, 0}},
        DetectCase{"spokenOrdinals",
                   "First, buy milk. Second, call the bank. Finally, book the flight.",
                   {ListFormat::Kind::numbered, 3}},
        DetectCase{"counted", "I need three things: milk, eggs and bread.", {ListFormat::Kind::bulleted, 3}},
        DetectCase{"typed", "- a\n- b", {ListFormat::Kind::bulleted, 2}}),
    [](const testing::TestParamInfo<DetectCase>& row) { return std::string(row.param.name); });

struct BulletCase {
    const char* name;
    QString bundleID;
    // Decides when the app alone can't: one browser id gives a dash with a chat site in the title
    // and a dot with "Weather". The terminal rows get a dash with either title.
    QString windowTitle;
    QString bullet;
};

void PrintTo(const BulletCase& c, std::ostream* os) {
    *os << c.name;
}

class ListFormatBullet : public testing::TestWithParam<BulletCase> {};

TEST_P(ListFormatBullet, SuitsTheApp) {
    EXPECT_EQ(ListFormat::bullet(GetParam().bundleID, GetParam().windowTitle), GetParam().bullet);
}

// The dot is the fallback, as the row with an empty id and title shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListFormatBullet,
    testing::Values(BulletCase{"aiChatApp", "com.openai.chat", "", dash},
                    BulletCase{"browserOnAiSite", "com.google.Chrome", "New chat - ChatGPT", dash},
                    BulletCase{"browserElsewhere", "com.google.Chrome", "Weather", dot},
                    BulletCase{"terminalRunningAgent", "com.googlecode.iterm2", "claude code ~/src", dash},
                    BulletCase{"anyTerminal", "com.apple.Terminal", "zsh", dash},
                    BulletCase{"markdownEditor", "md.obsidian", "Daily note", dash},
                    BulletCase{"plainEditor", "com.apple.TextEdit", "notes.txt", dot},
                    BulletCase{"unknownApp", "", "", dot}),
    [](const testing::TestParamInfo<BulletCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace talvoren

/*
 * Tests spoken editing in three table-driven suites: whether an utterance is an edit request,
 * which words it wants exchanged, and what the text looks like afterwards. The steps build on each
 * other, since the Replacement read from an utterance is the value that apply puts into a text.
 * Each table row becomes a test of its own, named after its first field.
 */
#include "cleanup/VoiceEdit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace talvoren {

// Lets a failed comparison show both halves of a replacement as text, leaving each half to the
// string printer.
void PrintTo(const VoiceEdit::Replacement& r, std::ostream* os) {
    *os << '{';
    PrintTo(r.from, os);
    *os << " -> ";
    PrintTo(r.to, os);
    *os << '}';
}

namespace {

// The name also ends up in the test's name, so it must be unique within its suite and hold just
// letters, digits and underscores. The recent text is where the words to be replaced are looked
// up.
struct IsEditCase {
    const char* name;
    QString utterance;
    QString recent;
    bool edit;
};

// Printing the name alone keeps failure messages and test listings short.
void PrintTo(const IsEditCase& c, std::ostream* os) {
    *os << c.name;
}

class VoiceEditIsEdit : public testing::TestWithParam<IsEditCase> {};

TEST_P(VoiceEditIsEdit, Recognises) {
    EXPECT_EQ(VoiceEdit::isEdit(GetParam().utterance, GetParam().recent), GetParam().edit);
}

// Shared by the tables below. It contains Tuesday and not Monday, which is what decides the found
// and missing cases.
const QString typed = QStringLiteral("See you on Tuesday");

// An exchange counts as an edit when its old words occur in the recent text, ignoring case and
// accents: "the date" is found in "The date is Thursday". A bare "it" names no words, so "change
// it to blue" fails, while "translate it into french" passes because it asks for a rewrite and
// needs no lookup. The two long rows differ by the word "ever" and fix the limit: fourteen words
// are an edit, fifteen are dictation.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceEditIsEdit,
    testing::Values(
        IsEditCase{"replacementFoundInRecent", "Change Tuesday to Wednesday.", typed, true},
        IsEditCase{"replacementMissingFromRecent", "change Monday to Friday", typed, false},
        IsEditCase{"replacementFoundIgnoringDiacritics", "change cafe to bar", "Meet at the Café", true},
        IsEditCase{"shouldSayForm", "the date should say Friday", "The date is Thursday", true},
        IsEditCase{"vagueTargetIt", "change it to blue", typed, false},
        IsEditCase{"vagueTargetThat", "change that to the other one", typed, false},
        IsEditCase{"sameWords", "change the colour to the colour", "the colour", false},
        IsEditCase{"makeItSound", "make that a bit more formal", typed, true},
        IsEditCase{"rewriteVerb", "rephrase the last sentence", typed, true},
        IsEditCase{"fixGrammar", "please fix the grammar in that", typed, true},
        IsEditCase{"translate", "translate it into french", typed, true},
        IsEditCase{"turnIntoForm", "turn it into bullet points", typed, true},
        IsEditCase{"addSomething", "add a smiley at the end", typed, true},
        IsEditCase{"removeSomething", "delete the last sentence", typed, true},
        IsEditCase{"incompleteRequest", "make that", typed, false},
        IsEditCase{"oneWord", "shorter", typed, false},
        IsEditCase{"fourteenWords", "make that shorter because it is far too long and nobody will read it",
                   typed, true},
        IsEditCase{"fifteenWords",
                   "make that shorter because it is far too long and nobody will ever read it", typed, false},
        IsEditCase{"punctuationAndCaseNormalised", "Make that shorter, please!", typed, true},
        IsEditCase{"plainDictation", "see you at the station at noon", typed, false}),
    [](const testing::TestParamInfo<IsEditCase>& row) { return std::string(row.param.name); });

// An empty optional means that the utterance names no usable pair of words.
struct ReplacementCase {
    const char* name;
    QString utterance;
    std::optional<VoiceEdit::Replacement> replacement;
};

void PrintTo(const ReplacementCase& c, std::ostream* os) {
    *os << c.name;
}

class VoiceEditReplacement : public testing::TestWithParam<ReplacementCase> {};

TEST_P(VoiceEditReplacement, ReadsTheWords) {
    EXPECT_EQ(VoiceEdit::replacement(GetParam().utterance), GetParam().replacement);
}

using R = VoiceEdit::Replacement;

// Quotes, the closing full stop, outer spaces and the opening "can you" are stripped, but the
// words keep their spoken capitals. A pair that is equal apart from case is no replacement. In the
// row with two patterns, "change it to" matches first and yields the vague "it"; the later "should
// be" must not be tried. The nine old words before "to that" are too many.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceEditReplacement,
    testing::Values(
        ReplacementCase{"changeTo", "Change Tuesday to Wednesday.", R{"Tuesday", "Wednesday"}},
        ReplacementCase{"curlyQuotes", "replace “quick” with “brief”", R{"quick", "brief"}},
        ReplacementCase{"straightQuotes", "replace \"quick\" with \"brief\"", R{"quick", "brief"}},
        ReplacementCase{"swapFor", "  can you swap apples for pears?  ", R{"apples", "pears"}},
        ReplacementCase{"shouldBe", "the date should say Friday", R{"the date", "Friday"}},
        ReplacementCase{"vagueTarget", "change this to blue", std::nullopt},
        ReplacementCase{"sameWordsIgnoringCase", "Change The Colour to the colour", std::nullopt},
        // The first pattern that matches decides, even when its words make no replacement.
        ReplacementCase{"firstMatchingPatternDecides", "change it to it should be blue", std::nullopt},
        ReplacementCase{"oldWordsTooLong", "change the whole of the first paragraph we wrote ever to that",
                        std::nullopt},
        ReplacementCase{"noReplacement", "make that shorter", std::nullopt}),
    [](const testing::TestParamInfo<ReplacementCase>& row) { return std::string(row.param.name); });

// An empty optional in the last field means that the old words do not occur, which keeps a miss
// apart from an edit that gives empty text.
struct ApplyCase {
    const char* name;
    R replacement;
    QString text;
    std::optional<QString> edited;
};

void PrintTo(const ApplyCase& c, std::ostream* os) {
    *os << c.name;
}

class VoiceEditApply : public testing::TestWithParam<ApplyCase> {};

TEST_P(VoiceEditApply, ReplacesFirstOccurrence) {
    EXPECT_EQ(VoiceEdit::apply(GetParam().replacement, GetParam().text), GetParam().edited);
}

// The new word takes its capital from the word it replaces: "wednesday" becomes "Wednesday" in
// place of "Tuesday" and stays small in place of "tuesday". "Café" is found for "cafe" and gives
// "Bar". In the last row the accent is a separate character after the e; the match has to include
// it, or it would be left behind and attach to the r of "bar".
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceEditApply,
    testing::Values(
        ApplyCase{"capitalSpoken", R{"Tuesday", "Wednesday"}, typed, "See you on Wednesday"},
        ApplyCase{"capitalRestored", R{"tuesday", "wednesday"}, typed, "See you on Wednesday"},
        ApplyCase{"lowerCaseKept", R{"tuesday", "wednesday"}, "see you on tuesday", "see you on wednesday"},
        ApplyCase{"onlyFirstOccurrence", R{"cat", "dog"}, "the cat saw a cat", "the dog saw a cat"},
        ApplyCase{"absent", R{"Monday", "Friday"}, typed, std::nullopt},
        ApplyCase{"diacriticsIgnored", R{"cafe", "bar"}, "Meet at the Café now", "Meet at the Bar now"},
        ApplyCase{"combiningMarkReplacedWithItsLetter", R{"cafe", "bar"},
                  QString::fromUtf8("at the cafe\xcc\x81 now"), "at the bar now"}),
    [](const testing::TestParamInfo<ApplyCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace talvoren

/*
 * Pins the correction of typical spoken-English slips, with each input going through the single
 * entry point SpokenEnglish::fix. Because the full set of rules runs on every row, a row checks
 * both that its own rule fires and that no other rule disturbs the result. The first test holds
 * near misses that must come back unchanged; the others group rules by phrases, pronouns, verb
 * forms and question order.
 */
#include "cleanup/SpokenEnglish.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace talvoren {
namespace {

// Being in an unnamed namespace, this type and expectRows can share their names with helpers in
// other test sources without clashing at link time.
struct Row {
    const char* input;
    const char* expected;
};

// The trace names the input, since a failure inside the loop would otherwise point at the same
// line for each row. Later rows still run after a mismatch.
void expectRows(std::span<const Row> rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(SpokenEnglish::fix(QString::fromUtf8(row.input)).toStdString(), std::string(row.expected));
    }
}

// Each near miss shows what holds a rule back. "Tell me where you are going" has its question word
// mid-sentence, so the order stays. "there going to be rain" is not "they're going", the article
// in "a two report" stops the plural, and "a feedback form" keeps its article because it belongs
// to "form". Double spaces and the line break must survive too.
TEST(SpokenEnglishTest, LeavesPlainTextAlone) {
    const Row rows[] = {
        {"", ""},
        {"Hello  there, World.  this stays\nas it IS", "Hello  there, World.  this stays\nas it IS"},
        {"Tell me where you are going", "Tell me where you are going"},
        {"I think me and him went", "I think me and him went"},
        {"there going to be rain", "there going to be rain"},
        {"a two report", "a two report"},
        {"two reports and 3 bugs", "two reports and 3 bugs"},
        {"a feedback form", "a feedback form"},
        {"one hour", "one hour"},
    };
    expectRows(rows);
}

// Matching ignores case, and a replacement at the start takes over the capital: "Revert back"
// gives "Reply". Text around the phrase keeps its own case, as "WE DISCUSSED IT" shows.
TEST(SpokenEnglishTest, RewritesPhrases) {
    const Row rows[] = {
        {"We discussed about the plan", "We discussed the plan"},
        {"WE DISCUSSED ABOUT IT", "WE DISCUSSED IT"},
        {"Café: we discussed about it", "Café: we discussed it"},
        {"let us discuss about it", "let us discuss it"},
        {"Revert back soon", "Reply soon"},
        {"Your welcome", "You're welcome"},
        {"I am very much excited", "I am very excited"},
        {"she has done her graduation", "she graduated"},
        {"call me today morning", "call me this morning"},
        {"Today night we ship", "Tonight we ship"},
        {"since two years", "for two years"},
        {"I reached office late", "I reached the office late"},
        {"go to office", "go to the office"},
        {"she is married with him", "she is married to him"},
        {"it depends of you", "it depends on you"},
        {"good in maths", "good at maths"},
        {"you should of said", "you should have said"},
        {"there going home", "they're going home"},
        {"this is faster then that", "this is faster than that"},
        {"Loose your keys", "Lose your keys"},
        {"send me the dock", "send me the doc"},
        {"it will effect sales", "it will affect sales"},
        {"grab launch now", "grab lunch now"},
        {"between you and I", "between you and me"},
        {"I will not able to come", "I will not be able to come"},
        {"weather we go", "whether we go"},
        {"it's own name", "its own name"},
        {"two report", "two reports"},
        {"3 bug", "3 bugs"},
        {"I got a feedback today", "I got feedback today"},
        {"a information", "information"},
    };
    expectRows(rows);
}

// The pair is put into subject form and "I" moves to the end, so "Me and him" becomes "He and I".
// In "Him and his team" just the first word changes, as "his" is possessive there. A tab or line
// break inside the pair is replaced by a plain space.
TEST(SpokenEnglishTest, FixesPronounsAtSentenceStart) {
    const Row rows[] = {
        {"Me and him went", "He and I went"},
        {"Her and me", "She and I"},
        {"Us and them", "We and they"},
        {"Done. me and her left", "Done. She and I left"},
        {"Him and his team came", "He and his team came"},
        {"Me and him left. Him and his dog stayed", "He and I left. He and his dog stayed"},
        {"Me\tand\nhim left", "He and I left"},
        {"lets go", "let's go"},
        {"so lets meet", "so let's meet"},
        {"Myself Priya", "I'm Priya"},
    };
    expectRows(rows);
}

// The helper verb sets the form: "didn't went" needs the base form "go", "have went" the
// participle "gone". "am having" turns into "have" for brothers or a cold, but stays for lunch,
// which is an activity. "didn't walked" marks a limit: it comes back as it was.
TEST(SpokenEnglishTest, FixesVerbForms) {
    const Row rows[] = {
        {"I didn't went", "I didn't go"},
        {"we will called them", "we will call them"},
        {"did you ate", "did you eat"},
        {"I have went", "I have gone"},
        {"she has took", "she has taken"},
        {"I didn't walked", "I didn't walked"},
        {"I am knowing", "I know"},
        {"He is understanding", "He understands"},
        {"I am having two brothers", "I have two brothers"},
        {"She is having a cold", "She has a cold"},
        {"I am having lunch", "I am having lunch"},
        {"I am working here since 2019", "I have been working here since 2019"},
        // The duration rule turns "since" into "for" first, so the tense stays.
        {"I am working here since two years", "I am working here for two years"},
    };
    expectRows(rows);
}

// An auxiliary already present trades places with the subject, and "didn't" moves as one word.
// Where there is none, "do" is inserted, so "What you want" becomes "What do you want". The last
// row shows that a sentence start inside the text counts as well.
TEST(SpokenEnglishTest, ReordersQuestionsAtSentenceStart) {
    const Row rows[] = {
        {"where you are going", "where are you going"},
        {"Why he didn't come", "Why didn't he come"},
        {"What you want", "What do you want"},
        {"Okay. how you know", "Okay. how do you know"},
    };
    expectRows(rows);
}

} // namespace
} // namespace talvoren

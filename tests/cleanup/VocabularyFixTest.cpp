/*
 * Checks the repair of misheard vocabulary terms, starting from its two building blocks: a
 * consonant skeleton for a word and an edit distance, used here on skeletons. The tables for apply
 * then show which words or runs of words are close enough to a term to be replaced, and that the
 * text around them stays.
 */
#include "cleanup/VocabularyFix.h"

#include <gtest/gtest.h>

#include <string>

namespace talvoren {
namespace {

struct Row {
    QStringList vocabulary;
    const char* input;
    const char* expected;
};

// An opening vowel becomes a, so "Ibanto" gives "abnt", and later plain vowels drop out. Letters
// that sound alike share a sign: ph is f, x is ks, and ck counts once. The ü of "Zürich" is kept.
TEST(VocabularyFixTest, BuildsConsonantSkeletons) {
    const std::pair<const char*, const char*> rows[] = {
        {"Phoenix", "fnks"},  {"Ibanto", "abnt"},    {"letter", "ltr"}, {"Marvolt", "mrvlt"},
        {"marvelt", "mrvlt"}, {"marvault", "mrvlt"}, {"quick", "k"},    {"Back", "bk"},
        {"R2D2", "rd"},       {"1080p", "srsrp"},    {"", ""},          {"Zürich", "sürk"},
    };
    for (const auto& [word, expected] : rows) {
        SCOPED_TRACE(word);
        EXPECT_EQ(VocabularyFix::skeleton(QString::fromUtf8(word)).toStdString(), expected);
    }
    EXPECT_EQ(VocabularyFix::distance("mrvlt", "mrvltd"), 1);
    EXPECT_EQ(VocabularyFix::distance("", "abc"), 3);
}

TEST(VocabularyFixTest, RepairsMisheardTerms) {
    const QStringList marvolt{"Marvolt"};
    // "mar vault" joins to "mrvlt", the skeleton of both Marvolt and Marvault, so the term listed
    // first wins. "lumbo" gives "lmb" like Lambo, but "limbs" gives "lmbs" and one edit is too
    // many for three consonants. "stremlap" gives "strmlp", two edits from "strmlbs", and passes.
    // "bantu" gives "bnt", one edit from "abnt", yet fails because the first signs differ.
    const Row rows[] = {
        // Nothing usable in the vocabulary.
        {{}, "call marvelt", "call marvelt"},
        {{"AI", "Mar volt", "abc"}, "call marvelt", "call marvelt"},
        {{"Tokyo"}, "fly to tokio", "fly to tokio"},
        {marvolt, "", ""},

        {marvolt, "marvelt", "Marvolt"},
        {marvolt, "call marvelt.", "call Marvolt."},
        {marvolt, "ok mar vault", "ok Marvolt"},
        {marvolt, "(mar vault),", "(Marvolt),"},
        {{" Marvolt\t"}, "MARVELT", "Marvolt"},

        // Runs do not cross punctuation or take in glue words.
        {marvolt, "mar, vault", "mar, vault"},
        {marvolt, "the vault", "the vault"},

        // Already right in any case: untouched.
        {marvolt, "marvolt", "marvolt"},
        {marvolt, "Marvolt!", "Marvolt!"},

        {{"Presento"}, "present it", "present it"},
        {{"Marvolt", "Marvault"}, "mar vault", "Marvolt"},
        {{"Marvault", "Marvolt"}, "mar vault", "Marvault"},

        // A three-consonant term needs the exact skeleton; a long one allows two edits.
        {{"Lambo"}, "a lumbo", "a Lambo"},
        {{"Lambo"}, "two limbs", "two limbs"},
        {{"Streamlabs"}, "open stremlap", "open Streamlabs"},
        {{"Kubernetes"}, "on kubrnez", "on Kubernetes"},

        // Skeletons must start alike.
        {{"Ibanto"}, "ebanto", "Ibanto"},
        {{"Ibanto"}, "bantu", "bantu"},

        {{"Zürich"}, "flew to Zurich,", "flew to Zürich,"},

        // An empty piece next to a repaired word may be absorbed, closing a double space.
        {marvolt, "marvelt  is", "Marvolt is"},
        {marvolt, "say  marvelt", "say Marvolt"},
        {marvolt, "say   so", "say   so"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(VocabularyFix::apply(QString::fromUtf8(row.input), row.vocabulary).toStdString(),
                  std::string(row.expected));
    }
}

// A repair must use up just the words that make the term: "mar vault" becomes one word, while
// "the", "team" or "today" beside it stay. The closing "--" has no letters and must not be
// swallowed.
TEST(VocabularyFixTest, KeepsTheWordsAroundARepair) {
    const QStringList marvolt{"Marvolt"};
    const Row rows[] = {
        {marvolt, "call marvelt today", "call Marvolt today"},
        {marvolt, "the mar vault team", "the Marvolt team"},
        {marvolt, "mar vault today please", "Marvolt today please"},
        {marvolt, "call me marvelt", "call me Marvolt"},
        {marvolt, "ping marvolt today", "ping marvolt today"},
        {marvolt, "call marvelt --", "call Marvolt --"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(VocabularyFix::apply(QString::fromUtf8(row.input), row.vocabulary).toStdString(),
                  std::string(row.expected));
    }
}

} // namespace
} // namespace talvoren

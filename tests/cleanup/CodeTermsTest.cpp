/*
 * Checks that CodeTerms::apply turns spoken code wording into its written form: case commands,
 * file names with a spoken dot, dotfiles and underscore chains. Each case is a spoken and a
 * written text, and a single parameterised test compares them exactly, spaces included. Several
 * cases expect the input back unchanged, which guards ordinary prose against being rewritten.
 */
#include "cleanup/CodeTerms.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

struct CodeTermsCase {
    const char* name;
    QString spoken;
    QString written;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const CodeTermsCase& c, std::ostream* os) {
    *os << c.name;
}

class CodeTermsTest : public testing::TestWithParam<CodeTermsCase> {};

TEST_P(CodeTermsTest, WritesSpokenTerms) {
    EXPECT_EQ(CodeTerms::apply(GetParam().spoken), GetParam().written);
}

// A case command takes the words up to a stop word, punctuation or the end of the text: "camel
// case user id please" stops at "please" and gives "userId please". With seven words and no end in
// reach, the text stays as spoken. The lambda at the end makes the test names, so each name must
// be unique and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodeTermsTest,
    testing::Values(
        CodeTermsCase{"camelStopsAtStopWordKeepingSpace", "rename it to camel case user id please",
                      "rename it to userId please"},
        CodeTermsCase{"snakeAtEndOfText", "call it snake case max retries", "call it max_retries"},
        CodeTermsCase{"hyphenColonFormsLowerCasedFullStopEnds", "Camel-case: Foo Bar.", "fooBar."},
        CodeTermsCase{"noEndWithinFiveWords", "camel case a b c d e f g", "camel case a b c d e f g"},
        CodeTermsCase{"screamingSnake", "screaming snake case api key", "API_KEY"},
        CodeTermsCase{"upperSnake", "upper snake case api key", "API_KEY"},
        CodeTermsCase{"constant", "constant case max size", "MAX_SIZE"},
        CodeTermsCase{"pascal", "pascal case user id", "UserId"},
        CodeTermsCase{"kebab", "kebab case user id", "user-id"},
        CodeTermsCase{"title", "title case user id", "User Id"},
        CodeTermsCase{"twoCommandsBothConverted", "use camel case user id and snake case max retries",
                      "use userId and max_retries"},
        CodeTermsCase{"commaEndsWords", "set pascal case order item, then save", "set OrderItem, then save"},
        CodeTermsCase{"fileNameAndDotfile", "open config dot json and the dot env file",
                      "open config.json and the .env file"},
        CodeTermsCase{"fileNameKeepsCase", "Open README dot MD now", "Open README.MD now"},
        CodeTermsCase{"unknownExtensionLeftAlone", "readme dot docx", "readme dot docx"},
        CodeTermsCase{"dotfileAtTextStart", "dot gitignore needs a line", ".gitignore needs a line"},
        CodeTermsCase{"dotfileKeepsSpaceBefore", "edit the dot env", "edit the .env"},
        CodeTermsCase{"underscorePair", "user underscore name", "user_name"},
        // Every link of a spoken chain is joined, not just the first.
        CodeTermsCase{"underscoreChain", "a underscore b underscore c", "a_b_c"},
        CodeTermsCase{"underscoreLongChainInSentence", "set max underscore retry underscore count to 3",
                      "set max_retry_count to 3"},
        CodeTermsCase{"underscoreContinuesWrittenIdentifier", "rename max_retry underscore count",
                      "rename max_retry_count"},
        CodeTermsCase{"plainTextUnchanged", "Nothing to see here, just words.\nA second line  with  gaps.",
                      "Nothing to see here, just words.\nA second line  with  gaps."},
        CodeTermsCase{"emptyText", "", ""}),
    [](const testing::TestParamInfo<CodeTermsCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace talvoren

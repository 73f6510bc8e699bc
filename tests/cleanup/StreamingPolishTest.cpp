/*
 * Pins three decisions behind polishing a dictation piece by piece while it is still running:
 * whether a text qualifies, which part the finished pieces leave uncovered, and how the parts are
 * joined. Each has its own case table and parameterized test. Matching is strict, so that a
 * doubtful fit gives no tail at all rather than a wrong one.
 */
#include "cleanup/StreamingPolish.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// The two flags and the text each rule a take out by themselves; the rows change one of them at a
// time from the plain, eligible take.
struct EligibleCase {
    const char* name;
    QString fullRaw;
    bool translating;
    bool emailTarget;
    bool eligible;
};

void PrintTo(const EligibleCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamingPolishEligible : public testing::TestWithParam<EligibleCase> {};

TEST_P(StreamingPolishEligible, Decides) {
    const EligibleCase& c = GetParam();
    EXPECT_EQ(StreamingPolish::eligible(c.fullRaw, c.translating, c.emailTarget), c.eligible);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamingPolishEligible,
    testing::Values(EligibleCase{"plainTake", "see you on Monday", false, false, true},
                    EligibleCase{"translating", "see you on Monday", true, false, false},
                    EligibleCase{"emailTarget", "see you on Monday", false, true, false},
                    EligibleCase{"numberedList", "first buy milk second call the bank", false, false, false},
                    EligibleCase{"spokenBullet", "bullet point groceries", false, false, false},
                    EligibleCase{"iMeanAnywhere", "we go on Monday I mean Tuesday", false, false, false},
                    EligibleCase{"cueAtTheStart", "Actually we should go", false, false, false},
                    EligibleCase{"cueAtTheEnd", "it was Monday no wait", false, false, false},
                    EligibleCase{"cueInsideAWord", "that is factually right", false, false, true},
                    EligibleCase{"sorryWithComma", "sorry, I meant Tuesday", false, false, false},
                    EligibleCase{"sorryWithoutComma", "I am sorry I meant Tuesday", false, false, true},
                    EligibleCase{"hindiCue", "kal chalte hain matlab parso", false, false, false}),
    [](const testing::TestParamInfo<EligibleCase>& row) { return std::string(row.param.name); });

struct TailCase {
    const char* name;
    QString fullRaw;
    QStringList pieceRaws;
    // Two results are easy to confuse: an empty string means the pieces cover the whole text,
    // while nullopt means they don't line up with it and no rest can be given.
    std::optional<QString> tail;
};

void PrintTo(const TailCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamingPolishTail : public testing::TestWithParam<TailCase> {};

TEST_P(StreamingPolishTail, FindsTheUncoveredRest) {
    // The second field gets the upper-case form, so it differs from the raw text in every piece
    // with letters. A tail search that used it instead of the first field would fail these rows.
    QList<StreamingPolish::Piece> pieces;
    for (const QString& raw : GetParam().pieceRaws)
        pieces << StreamingPolish::Piece{raw, raw.toUpper(), "api"};
    EXPECT_EQ(StreamingPolish::tail(GetParam().fullRaw, pieces), GetParam().tail);
}

// Pieces are trimmed, blank ones are skipped, and spaces between them are ignored: " one ", "two"
// and "three\t" leave "four". A tab or line feed in the text between two pieces breaks the match.
// Accents compare by canonical equivalence, so a single é matches e plus a combining accent. The
// piece "cafe" fails against that same text, because it would end between the letter and its
// accent.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamingPolishTail,
    testing::Values(
        TailCase{"onePiece", "hello there how are you", {"hello there"}, "how are you"},
        TailCase{"misheardPiece", "hello there how are you", {"hello their"}, std::nullopt},
        TailCase{"noPieces", "  hello there \t", {}, "hello there"},
        TailCase{"onlyEmptyPieces", " hello there ", {"", " \t "}, "hello there"},
        TailCase{"piecesCoverEverything", "hello there how are you", {"hello there", "how are you"}, ""},
        TailCase{"spacesBetweenPiecesSkipped", "one two   three four", {" one ", "two", "three\t"}, "four"},
        TailCase{"lineFeedBetweenPieces",
                 "hello there\nhow are you",
                 {"hello there", "how are you"},
                 std::nullopt},
        TailCase{
            "tabBetweenPieces", "hello there\thow are you", {"hello there", "how are you"}, std::nullopt},
        TailCase{"composedAndDecomposedAccentsMatch",
                 QString::fromUtf8("cafe\xcc\x81 au lait"),
                 {QString::fromUtf8("caf\xc3\xa9")},
                 "au lait"},
        TailCase{"pieceMayNotEndInsideACharacter",
                 QString::fromUtf8("cafe\xcc\x81 au lait"),
                 {"cafe"},
                 std::nullopt}),
    [](const testing::TestParamInfo<TailCase>& row) { return std::string(row.param.name); });

struct JoinCase {
    const char* name;
    // Parts that are empty add no separator, and an empty list gives an empty string.
    QStringList parts;
    QString joined;
};

void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamingPolishJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(StreamingPolishJoin, JoinsWithOneSpace) {
    EXPECT_EQ(StreamingPolish::join(GetParam().parts), GetParam().joined);
}

// Spaces and tabs are trimmed from each part, but a line feed is content. "One.\n" keeps its break
// and the joining space follows it, so the second line starts with a space.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamingPolishJoin,
    testing::Values(
        JoinCase{"emptyPartLeftOut", {"Hello there.", "", " How are you? "}, "Hello there. How are you?"},
        JoinCase{"tabsTrimmed", {"\tOne.\t", "Two."}, "One. Two."},
        JoinCase{"lineBreaksAreNotBlanks", {"One.\n", "Two."}, "One.\n Two."}, JoinCase{"nothing", {}, ""}),
    [](const testing::TestParamInfo<JoinCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace talvoren

/*
 * Checks how EmailFormat lays out dictated mail and how it decides that the target is mail at all.
 * apply splits a text into greeting, body and sign-off and puts blank lines between them; isTarget
 * judges by the app's identifier and, for browsers, the window title. Both run as parameterised
 * tests with one table each, so a new case needs only a new row.
 */
#include "cleanup/EmailFormat.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

struct LayoutCase {
    const char* name;
    QString text;
    QString letter;
};

// Prints the row name instead of the bytes of the struct when a case fails.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class EmailFormatApply : public testing::TestWithParam<LayoutCase> {};

TEST_P(EmailFormatApply, LaysOutTheLetter) {
    EXPECT_EQ(EmailFormat::apply(GetParam().text), GetParam().letter);
}

// In "hi sam thanks for the notes and see you soon thanks alex" the first "thanks" opens the body
// and the last one starts the sign-off. Five body sentences become paragraphs of two, two and one,
// three stay together, and a body that already has a line feed is not split. A greeting with fewer
// than three words after it, or a sign-off with nothing before it, leaves the text as it was,
// outer spaces included; a text that is laid out gets trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmailFormatApply,
    testing::Values(
        LayoutCase{
            "greetingBodyAndSignOffWithName",
            "Hi Sam, thanks for the notes. I will send the report on Monday. Best regards, Alex",
            "Hi Sam,\n\nThanks for the notes. I will send the report on Monday.\n\nBest regards,\nAlex"},
        LayoutCase{"spokenRunOnGetsNamesAndStop", "hi sam thanks for the notes and see you soon thanks alex",
                   "Hi Sam,\n\nThanks for the notes and see you soon.\n\nThanks,\nAlex"},
        LayoutCase{"collectiveAddressStaysLowerCase", "Hi there, can you send it?",
                   "Hi there,\n\nCan you send it?"},
        LayoutCase{"greetingBeforeFewerThanThreeWords", "Hello Sam, thanks!", "Hello Sam, thanks!"},
        LayoutCase{"signOffAloneAtStart", "Thanks, Alex", "Thanks, Alex"},
        LayoutCase{"neitherGreetingNorSignOff",
                   "This is one. This is two. This is three. This is four. This is five.",
                   "This is one. This is two. This is three. This is four. This is five."},
        LayoutCase{"untouchedTextKeepsItsSpaces", "  just a note  ", "  just a note  "},
        LayoutCase{"fiveSentencesMakeThreeParagraphs",
                   "Hi Sam, one is here. Two is here. Three is here. Four is here. Five is here.",
                   "Hi Sam,\n\nOne is here. Two is here.\n\nThree is here. Four is here.\n\nFive is here."},
        LayoutCase{"threeSentencesStayOneParagraph", "Hi Sam, one is here. Two is here. Three is here.",
                   "Hi Sam,\n\nOne is here. Two is here. Three is here."},
        LayoutCase{"bodyWithLineFeedKeepsItsShape",
                   "Hi Sam, one is here.\nTwo is here. Three is here. Four is here.",
                   "Hi Sam,\n\nOne is here.\nTwo is here. Three is here. Four is here."},
        LayoutCase{"signOffDropsFinalStop", "Got the files. Thanks so much, Alex.",
                   "Got the files.\n\nThanks so much,\nAlex"},
        LayoutCase{"signOffWithTwoWordName", "See you then. Cheers, Alex Smith",
                   "See you then.\n\nCheers,\nAlex Smith"},
        LayoutCase{"honorificAndSignOffWithoutName", "Dear Dr. Rao, the results are in today. Regards",
                   "Dear Dr. Rao,\n\nThe results are in today.\n\nRegards,"},
        LayoutCase{"collectiveGreeting", "Good morning team, the build is green again.",
                   "Good morning team,\n\nThe build is green again."},
        LayoutCase{"excludedWordIsNotAName", "Hi Can you call me back later?",
                   "Hi,\n\nCan you call me back later?"},
        LayoutCase{"laidOutLetterIsTrimmed", "  Hi Sam, see you on Friday.  ",
                   "Hi Sam,\n\nSee you on Friday."},
        LayoutCase{"emptyText", "", ""}),
    [](const testing::TestParamInfo<LayoutCase>& row) { return std::string(row.param.name); });

// One app and window pair with the expected verdict. An empty title is valid input, as the mail
// client rows show.
struct TargetCase {
    const char* name;
    QString bundleID;
    QString windowTitle;
    bool target;
};

void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

class EmailFormatTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(EmailFormatTarget, RecognisesMail) {
    EXPECT_EQ(EmailFormat::isTarget(GetParam().bundleID, GetParam().windowTitle), GetParam().target);
}

// A mail client counts whatever its title says. A browser counts only when the title names a web
// mail service, in any letter case, and the same word in the title of another app, such as a text
// editor, does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmailFormatTarget,
    testing::Values(TargetCase{"browserOnWebMail", "com.google.Chrome", "Inbox (3) - Gmail", true},
                    TargetCase{"browserOnProtonMail", "org.mozilla.firefox", "proton mail — Firefox", true},
                    TargetCase{"browserElsewhere", "com.google.Chrome", "Weather", false},
                    TargetCase{"mailAppWhateverTitle", "com.apple.mail", "", true},
                    TargetCase{"thunderbird", "org.mozilla.Thunderbird", "Inbox", true},
                    TargetCase{"evolution", "org.gnome.Evolution", "", true},
                    TargetCase{"mailTitleOutsideBrowser", "com.apple.TextEdit", "Gmail notes", false}),
    [](const testing::TestParamInfo<TargetCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace talvoren

#include "cleanup/SnippetExpander.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <string>

namespace talvoren {
namespace {

// Lets googletest compare and print plain UTF-8 text instead of QString.
std::string utf8(const QString& text) {
    return text.toStdString();
}

// A clipboard that remembers how often it was read.
struct CountingClipboard {
    // Empty stands for a clipboard without text; its placeholder is then filled with nothing.
    std::optional<QString> content;
    int reads = 0;

    // The returned function captures this, so the clipboard must stay alive and in place while it
    // is used. Every supplier taken from one object adds to the same count.
    SnippetExpander::ClipboardSupplier supplier() {
        return [this] {
            ++reads;
            return content;
        };
    }
};

class SnippetExpanderTest : public testing::Test {
protected:
    // The default locale is process-wide, and expected texts such as "December 16, 2025" and "3:45
    // PM" hold for US English, whatever the machine is set to.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Also undoes the locale changes made inside FillsPlaceholders, so they can't leak into later
    // tests.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

// Each run of other characters becomes one space and the ends are trimmed, so "don't" splits into
// "don t" and pure punctuation leaves nothing. The Hindi row guards combining vowel signs, which
// must count as part of a word. The emoji takes two UTF-16 units, yet leaves a single space.
TEST_F(SnippetExpanderTest, NormalizesWords) {
    struct Row {
        const char* input;
        const char* expected;
    };
    const Row rows[] = {
        {"Sign-off, please!", "sign off please"},
        {"don't", "don t"},
        {"?!. ...", ""},
        {"", ""},
        {"  Héllo\tWÖRLD  ", "héllo wörld"},
        {"नमस्ते, दोस्त!", "नमस्ते दोस्त"},
        {"room 42b", "room 42b"},
        {"a😀b", "a b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(utf8(SnippetExpander::normalize(QString::fromUtf8(row.input))), row.expected);
    }
}

TEST_F(SnippetExpanderTest, FillsPlaceholders) {
    // A fixed Tuesday afternoon: the day name can be checked, and 15:45 tells 12-hour from 24-hour
    // output.
    const QDateTime now(QDate(2025, 12, 16), QTime(15, 45));
    // The content looks like a placeholder and a regex back-reference on purpose. It must arrive
    // verbatim, so inserted text may be neither filled again nor treated as a replacement pattern.
    CountingClipboard clipboard{QStringLiteral("copied {date} $1"), 0};
    struct Row {
        const char* expansion;
        const char* expected;
    };
    // Names match exactly, which is why "{Date}" and "{ date }" survive. The rows share one
    // clipboard, and the read count after the loop depends on a single row naming it.
    const Row rows[] = {
        {"Today is {day}, {date}", "Today is Tuesday, December 16, 2025"},
        {"at {time}", "at 3:45 PM"},
        {"due {tomorrow}", "due December 17, 2025"},
        {"{Date} and { date } stay", "{Date} and { date } stay"},
        {"no braces", "no braces"},
        {"{clipboard} / {clipboard}", "copied {date} $1 / copied {date} $1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expansion);
        EXPECT_EQ(utf8(SnippetExpander::fill(QString::fromUtf8(row.expansion), now, clipboard.supplier())),
                  row.expected);
    }
    EXPECT_EQ(clipboard.reads, 1) << "asked once, and only for the expansion holding the placeholder";

    CountingClipboard empty;
    EXPECT_EQ(utf8(SnippetExpander::fill("[{clipboard}]", now, empty.supplier())), "[]");

    // Hours and minutes in every locale, the C locale of a bare system included.
    const struct {
        QLocale locale;
        const char* expected;
    } times[] = {{QLocale::c(), "15:45"},
                 {QLocale(QLocale::German, QLocale::Germany), "15:45"},
                 {QLocale(QLocale::English, QLocale::UnitedKingdom), "15:45"}};
    for (const auto& t : times) {
        // The supplier and the moment stay the same here; the default locale alone changes the
        // format of {time}.
        QLocale::setDefault(t.locale);
        EXPECT_EQ(utf8(SnippetExpander::fill("{time}", now, empty.supplier())), t.expected)
            << utf8(t.locale.name());
    }
}

TEST_F(SnippetExpanderTest, MatchesAWholeUtterance) {
    // Order matters: "Sign off" and "sign-off" normalize to the same words, and the earlier one
    // wins. The trigger "..." normalizes to nothing, so it must match neither "..." nor an empty
    // utterance.
    const QList<Snippet> snippets{
        {"...", "dots"},
        {"Sign off", "Best regards,\nAsha"},
        {"sign-off", "second"},
        {"my address", "12 Park Street"},
    };
    struct Row {
        const char* utterance;
        std::optional<const char*> expected;
    };
    const Row rows[] = {
        {"Sign off.", "Best regards,\nAsha"},
        {"sign-off", "Best regards,\nAsha"},
        {"MY ADDRESS!", "12 Park Street"},
        {"my address please", std::nullopt},
        {"...", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.utterance);
        const std::optional<QString> result =
            SnippetExpander::wholeMatch(QString::fromUtf8(row.utterance), snippets);
        // Both sides are turned into optional strings, because comparing the const char* values
        // would compare addresses.
        EXPECT_EQ(result ? std::optional(utf8(*result)) : std::nullopt,
                  row.expected ? std::optional<std::string>(*row.expected) : std::nullopt);
    }
}

TEST_F(SnippetExpanderTest, ExpandsTriggersInsideText) {
    struct Row {
        QList<Snippet> snippets;
        const char* input;
        const char* expected;
    };
    const QList<Snippet> signOff{{"sign off", "Cheers"}};
    // The longer trigger wins although the shorter one is listed first: "my address at work" gives
    // OFFICE, not "HOME at work". Words of a trigger may be joined, hyphenated or split by a
    // comma, but "resign offer" and "sign offer" show that it must begin and end at word
    // boundaries. A full stop or exclamation mark right after it goes with it. Braces in the
    // surrounding text stay, since placeholders are filled in expansions and not in what was said.
    const Row rows[] = {
        {{}, "keep {braces}", "keep {braces}"},
        {signOff, "keep {braces} and {date}", "keep {braces} and {date}"},
        {{{"my address", "HOME"}, {"my address at work", "OFFICE"}},
         "send my address at work",
         "send OFFICE"},
        {{{"my address", "HOME"}, {"my address at work", "OFFICE"}}, "send my address now", "send HOME now"},
        {signOff, "Thanks. Sign-off! Bye", "Thanks. Cheers Bye"},
        {signOff, "so sign, off", "so Cheers"},
        {signOff, "signoff", "Cheers"},
        {signOff, "SIGN OFF and sign off", "Cheers and Cheers"},
        {signOff, "resign offer", "resign offer"},
        {signOff, "sign offer", "sign offer"},
        {{{"price", "costs $1 \\ each"}}, "the price.", "the costs $1 \\ each"},
        {{{"?!", "never"}}, "what?!", "what?!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(utf8(SnippetExpander::applyInline(QString::fromUtf8(row.input), row.snippets)),
                  row.expected);
    }
}

// The count runs on through the whole test, so each check builds on the reads before it. Having a
// clipboard snippet in the list must not cause a read until its trigger is spoken.
TEST_F(SnippetExpanderTest, ReadsTheClipboardOnlyForASpokenTrigger) {
    const QList<Snippet> snippets{{"paste it", "<{clipboard}>"}, {"sign off", "Cheers"}};
    CountingClipboard clipboard{QStringLiteral("copied"), 0};

    EXPECT_EQ(utf8(SnippetExpander::applyInline("sign off", snippets, clipboard.supplier())), "Cheers");
    EXPECT_EQ(clipboard.reads, 0);

    // Two occurrences share one read and so get the same content. The comma after the first
    // trigger is kept.
    EXPECT_EQ(utf8(SnippetExpander::applyInline("paste it, then paste it", snippets, clipboard.supplier())),
              "<copied>, then <copied>");
    EXPECT_EQ(clipboard.reads, 1);

    EXPECT_EQ(SnippetExpander::wholeMatch("sign off", snippets, clipboard.supplier()), "Cheers");
    EXPECT_EQ(clipboard.reads, 1);
}

// Writes to the real clipboard and leaves it empty, so whatever was on it before the run is lost.
TEST_F(SnippetExpanderTest, DefaultsToTheSystemClipboard) {
    QGuiApplication::clipboard()->setText(QStringLiteral("from the desktop"));
    EXPECT_EQ(SnippetExpander::wholeMatch("paste", {{"paste", "[{clipboard}]"}}), "[from the desktop]");
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(SnippetExpander::applyInline("paste", {{"paste", "[{clipboard}]"}}), "[]");
}

} // namespace
} // namespace talvoren

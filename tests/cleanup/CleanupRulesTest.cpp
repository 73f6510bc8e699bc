/*
 * Checks the clean-up that works by fixed rules. Cleanup::words gives the normalised word list,
 * Cleanup::fastPath either finishes a short utterance or refuses it with an empty optional, and
 * Cleanup::rules edits a transcript of any kind and returns text each time. The fast-path rows
 * depend on limits in number of words and on the settings in CleanupInput, while rules takes the
 * tone and a flag for continuing a sentence as plain arguments.
 */
#include "cleanup/CleanupRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace talvoren {
namespace {

std::string str(const QString& text) {
    return text.toStdString();
}

// Makes an utterance of a given length, so wordsOf(4) is "Please ship ship ship". The capital
// matters because the fast path refuses text that starts with a lower-case letter. A count below 1
// still gives one word.
QString wordsOf(int count) {
    QStringList words{QStringLiteral("Please")};
    while (words.size() < count)
        words << QStringLiteral("ship");
    return words.join(u' ');
}

// Apostrophes, dashes and signs split words, so "Don't" becomes two pieces. Accents and Devanagari
// vowel signs stay inside their word.
TEST(CleanupRulesTest, WordsAreNormalisedPieces) {
    EXPECT_EQ(Cleanup::words(QStringLiteral("Don't stop!")), QStringList({"don", "t", "stop"}));
    EXPECT_EQ(Cleanup::words(QStringLiteral("  Café—naïve 42%  ")), QStringList({"café", "naïve", "42"}));
    EXPECT_EQ(Cleanup::words(QStringLiteral("नमस्ते, दोस्त")), QStringList({"नमस्ते", "दोस्त"}));
    EXPECT_TRUE(Cleanup::words(QStringLiteral(" ... ")).isEmpty());
}

TEST(CleanupRulesTest, FastPathFinishesOnlyCleanShortUtterances) {
    struct Row {
        const char* name;
        std::function<void(CleanupInput&)> change;
        QString raw;
        std::optional<QString> expected; // none: refused
    };
    // Turns a tone into a change function, which keeps the rows short.
    const auto tone = [](Tone t) { return [t](CleanupInput& in) { in.tone = t; }; };
    const auto none = [](CleanupInput&) {};
    // Limits are tested on both sides: in casual tone eight words lose a lone final stop and nine
    // keep it; 25 words pass and 26 are refused; with grammar fixing on, four pass and five are
    // refused. A single space as style rules is enough to refuse, whereas a blank output language
    // counts as not set.
    const Row rows[] = {
        {"casualDropsLoneStop", tone(Tone::casual), "Sounds good.", "Sounds good"},
        {"casualKeepsTwoSentences", tone(Tone::casual), "Sounds good. See you.", "Sounds good. See you."},
        {"casualNineWordsKeepStop", tone(Tone::casual), "Please send the final report to the whole team.",
         "Please send the final report to the whole team."},
        {"casualEightWordsDropStop", tone(Tone::casual), "Please send the final report to the team.",
         "Please send the final report to the team"},
        {"formalAddsStop", tone(Tone::formal), "Sounds good", "Sounds good."},
        {"formalKeepsBang", tone(Tone::formal), "Sounds good!", "Sounds good!"},
        {"promptAddsStop", tone(Tone::prompt), "Refactor the parser", "Refactor the parser."},
        {"veryCasualLowers", tone(Tone::veryCasual), "Sounds Good...", "sounds good"},
        {"lowerCaseStart", none, "sounds good", std::nullopt},
        {"numberStart", tone(Tone::casual), "5 minutes", "5 minutes"},
        {"blank", none, "  \n ", std::nullopt},
        {"fillerBlocks", none, "Um sounds good", std::nullopt},
        {"phraseBlocks", none, "I mean it", std::nullopt},
        {"phraseNeedsWholeWords", none, "Imean it", "Imean it"},
        {"rupeeBlocks", none, "Send it to the rupee account", std::nullopt},
        {"spokenPunctuationBlocks", none, "Add a comma here", std::nullopt},
        {"atTheRateBlocks", none, "Mail priya at the rate example", std::nullopt},
        {"grammarCapsAtFour", [](CleanupInput& in) { in.fixGrammar = true; }, wordsOf(4), wordsOf(4)},
        {"grammarRefusesFive", [](CleanupInput& in) { in.fixGrammar = true; }, wordsOf(5), std::nullopt},
        {"twentyFiveWords", none, wordsOf(25), wordsOf(25)},
        {"twentySixWords", none, wordsOf(26), std::nullopt},
        {"styleRules", [](CleanupInput& in) { in.customInstructions = QStringLiteral(" "); }, "Sounds good",
         std::nullopt},
        {"outputLanguage", [](CleanupInput& in) { in.outputLanguage = QStringLiteral("French"); },
         "Sounds good", std::nullopt},
        {"blankOutputLanguage", [](CleanupInput& in) { in.outputLanguage = QStringLiteral(" \t"); },
         "Sounds good", "Sounds good"},
        {"profanityCleanedUpRefuses", none, "This is shit", std::nullopt},
        {"profanityMaskedPasses", [](CleanupInput& in) { in.profanity = ProfanityMode::mask; },
         "This is shit", "This is shit"},
        {"continuesSentence", [](CleanupInput& in) { in.context.textBefore = QStringLiteral("We can go,"); },
         "Then we eat", "then we eat"},
        {"regionalFormats", none, "Give it twenty percent more", "Give it 20% more"},
        {"trimmed", tone(Tone::formal), "\n  Sounds good \n", "Sounds good."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CleanupInput input;
        // Set before row.change runs, so a row that picks its own tone overrides it. Profanity
        // stays at its default, under which the swear word is refused.
        input.tone = Tone::casual;
        input.raw = row.raw;
        row.change(input);
        const std::optional<QString> got = Cleanup::fastPath(input);
        // Fatal on purpose: if only one side holds a value, the comparison below would read an
        // empty optional.
        ASSERT_EQ(got.has_value(), row.expected.has_value()) << (got ? str(*got) : "refused");
        if (got) {
            EXPECT_EQ(str(*got), str(*row.expected));
        }
    }
}

// Corrections drop the earlier phrase together with the cue, so "tuesday no wait wednesday" leaves
// "wednesday". Repeats collapse regardless of case, but "had had" and "that that" are kept as
// normal English. When continuing, the first letter stays lower case and no question mark is
// added, though formal tone still adds its stop. Text made only of fillers ends empty, without a
// stop.
TEST(CleanupRulesTest, RulesRemoveFillersCorrectionsAndRepeats) {
    const struct {
        const char* raw;
        Tone tone;
        bool continuing;
        const char* expected;
    } rows[] = {
        {"um so I think we should go", Tone::casual, false, "So I think we should go"},
        {"um so I think we should go", Tone::formal, false, "So I think we should go."},
        {"so basically okay, well we ship", Tone::casual, false, "We ship"},
        {"meet on tuesday no wait wednesday", Tone::casual, false, "Meet on wednesday"},
        {"call at 5 p.m. sorry no 6 p.m.", Tone::formal, false, "Call at 6 p.m."},
        {"send it to ravi, I mean, priya", Tone::casual, false, "Send it to priya"},
        {"what time is it", Tone::casual, false, "What time is it?"},
        {"what time is it", Tone::formal, false, "What time is it?"},
        {"what time is it", Tone::prompt, false, "What time is it?"},
        {"what time is it", Tone::veryCasual, false, "what time is it?"},
        {"what time is it", Tone::casual, true, "what time is it"},
        {"what time is it", Tone::formal, true, "what time is it."},
        {"Great Work...", Tone::veryCasual, false, "great work"},
        {"we had had enough", Tone::casual, false, "We had had enough"},
        {"I know that that works", Tone::casual, false, "I know that that works"},
        {"the the plan", Tone::casual, false, "The plan"},
        {"The the the plan", Tone::casual, false, "The plan"},
        {"first point new paragraph second point", Tone::casual, false, "First point\n\nsecond point"},
        {"dear sam new line thanks", Tone::casual, false, "Dear sam\nthanks"},
        {"hmm   lots  of\tspace   here", Tone::casual, false, "Lots of\tspace here"},
        {"done!", Tone::formal, false, "Done!"},
        {"um uh", Tone::formal, false, ""},
        {"", Tone::formal, false, ""},
    };
    for (const auto& row : rows) {
        // The same raw text appears with several tones, so the trace names tone and flag too.
        SCOPED_TRACE(std::string(row.raw) + " / " + toRaw(row.tone).toStdString() +
                     (row.continuing ? " / continuing" : ""));
        EXPECT_EQ(str(Cleanup::rules(QString::fromUtf8(row.raw), row.tone, row.continuing)), row.expected);
    }
}

} // namespace
} // namespace talvoren

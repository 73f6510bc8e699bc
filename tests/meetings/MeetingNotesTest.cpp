/*
 * Covers the text side of meeting notes: choosing a template from a meeting title, building the
 * system prompt, cleaning the model's answer and splitting it into title and body. The first three
 * tests call the functions directly on fixed inputs. The last two run the whole write step, once
 * against a fake server and once with no model at all, where it has to throw.
 */
#include "meetings/MeetingNotes.h"

#include "ProviderFixture.h"
#include "cleanup/Assistant.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::ProviderFixture;

TEST(MeetingTemplateTest, RawValuesLabelsAndGuesses) {
    const QStringList raws{"general", "sales", "interview", "oneOnOne", "standup", "lecture"};
    const QStringList labels{"General", "Sales call", "Interview", "1-on-1", "Standup", "Lecture"};
    // Has to be fatal: the loop below indexes six templates and would run past the end of a
    // shorter list.
    ASSERT_EQ(MeetingTemplates::allCases().size(), 6);
    for (qsizetype i = 0; i < 6; ++i) {
        const MeetingTemplate t = MeetingTemplates::allCases()[i];
        EXPECT_EQ(MeetingTemplates::toRaw(t), raws[i]);
        EXPECT_EQ(MeetingTemplates::label(t), labels[i]);
        EXPECT_EQ(MeetingTemplates::fromRaw(raws[i]), t);
    }
    // Raw values are matched by exact case, so the label General is not one.
    EXPECT_FALSE(MeetingTemplates::fromRaw(QStringLiteral("General")));

    // Some titles fit two templates: Sales interview goes to interview, not sales. Sync alone
    // decides nothing, so Team sync gets no guess, while Classroom sync is taken for a lecture.
    const std::pair<const char*, std::optional<MeetingTemplate>> guesses[] = {
        {"Candidate screening", MeetingTemplate::interview},
        {"Sales interview", MeetingTemplate::interview},
        {"Daily standup", MeetingTemplate::standup},
        {"1:1 with my manager", MeetingTemplate::oneOnOne},
        {"Intro to Physics lecture", MeetingTemplate::lecture},
        {"Classroom sync", MeetingTemplate::lecture},
        {"Product demo", MeetingTemplate::sales},
        {"Team sync", std::nullopt},
        {"Weekly planning", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [title, expected] : guesses)
        EXPECT_EQ(MeetingTemplates::guess(QString::fromUtf8(title)), expected) << title;
}

TEST(MeetingNotesInstructions, BeginWithTheKindAndEndWithTheLanguageAndRegionalLines) {
    // Default settings add no language or regional line, so each prompt checked here ends with the
    // last of its rules.
    MeetingSettings s;
    const QString general = MeetingNotes::instructions(s, MeetingTemplate::general);
    EXPECT_TRUE(general.startsWith(QStringLiteral("You write meeting notes from a transcript.")));
    EXPECT_TRUE(general.contains(QStringLiteral("\n# <short, specific title>\n## Summary\n2–4 sentences.")));
    EXPECT_TRUE(
        general.endsWith(QStringLiteral("if \"You\" never speaks in the transcript, give \"You\" nothing.")));
    EXPECT_TRUE(MeetingNotes::instructions(s, MeetingTemplate::sales)
                    .startsWith(QStringLiteral("You write sales call notes from a transcript.")));
    EXPECT_TRUE(MeetingNotes::instructions(s, MeetingTemplate::lecture)
                    .endsWith(QStringLiteral(
                        "Never add facts, formulas or examples that weren't in the transcript.")));

    // Both lines are added after the rules, language first and then regional conventions, each on
    // its own line.
    s.outputLanguage = QStringLiteral("Spanish");
    s.regionalFormat = RegionalFormat::uk;
    EXPECT_TRUE(MeetingNotes::instructions(s, MeetingTemplate::general)
                    .endsWith(QStringLiteral(
                        "give \"You\" nothing.\nWrite the notes in Spanish.\nRegional conventions "
                        "(UK): £ for pounds, dates as DD/MM/YYYY, British spelling.")));
}

TEST(MeetingNotesSections, PlaceholderSectionsGoRealOnesStay) {
    // Seven characters plus 120 make a line of 127, too long to pass for a placeholder although it
    // begins with None.
    const QString longPlaceholder = QStringLiteral("- None ") + QString(120, QLatin1Char('x'));
    // A ## section goes only if it has text and every line of it is a placeholder. One real line
    // keeps the whole section, None included; a heading with nothing under it stays, a ### line
    // counts as content, and text under a single # is left alone. Runs of blank lines shrink to
    // one.
    const std::pair<QString, QString> cases[] = {
        {"## Summary\nGood.\n## Decisions\n- None", "## Summary\nGood."},
        {"## Decisions\n- Not discussed.\n- n/a\n## Next\n- Ship", "## Next\n- Ship"},
        {"## Open questions\n- None\n- Who pays?", "## Open questions\n- None\n- Who pays?"},
        {"## Deal health\n\n## Summary\nx", "## Deal health\n\n## Summary\nx"},
        {"# Title\n- nothing", "# Title\n- nothing"},
        {"## Budget and timeline\n- not discussed", ""},
        {"## Notes\n### Part\n- none", "## Notes\n### Part\n- none"},
        {"## A\nx\n\n\n\n\n## B\ny", "## A\nx\n\n## B\ny"},
        {"intro\n## A\n- No budget was mentioned", "intro"},
        {"## A\n" + longPlaceholder, "## A\n" + longPlaceholder},
    };
    for (const auto& [notes, expected] : cases)
        EXPECT_EQ(MeetingNotes::dropEmptySections(notes), expected) << notes.toStdString();
}

class MeetingNotesWrite : public ProviderFixture {};

TEST_F(MeetingNotesWrite, TitleComesOffTheFirstLineAndTheModelIsCredited) {
    // The reply packs in what has to be removed: a think block, a space after the title and a
    // Decisions section that says only None.
    server.reply(
        "POST", chatPath,
        answer("<think>hmm</think># Budget review \n\n## Summary\nAgreed.\n## Decisions\n- None\n## Action "
               "items\n- [ ] Send deck — You"));
    const auto written =
        MeetingNotes::write(QStringLiteral("[00:00] You: hi"), cloud(), MeetingTemplate::general);
    EXPECT_EQ(written.title, QStringLiteral("Budget review"));
    EXPECT_EQ(written.notes, QStringLiteral("## Summary\nAgreed.\n## Action items\n- [ ] Send deck — You"));
    EXPECT_TRUE(written.writtenBy.startsWith(QStringLiteral("smart-model")))
        << written.writtenBy.toStdString();
    ASSERT_EQ(chats().size(), 1);
    EXPECT_EQ(chats().first().first, MeetingNotes::instructions(cloud(), MeetingTemplate::general));
    EXPECT_EQ(chats().first().second, QStringLiteral("[00:00] You: hi"));

    server.reply("POST", chatPath, answer("No heading here\n## Summary\nx"));
    const auto plain = MeetingNotes::write(QStringLiteral("t"), cloud(), MeetingTemplate::standup);
    EXPECT_FALSE(plain.title);
    EXPECT_EQ(plain.notes, QStringLiteral("No heading here\n## Summary\nx"));

    server.reply("POST", chatPath, answer("# \n## Summary\ny"));
    // An empty heading still counts as a heading: the title is an empty string, not a missing one,
    // and an empty optional would fail here.
    EXPECT_EQ(MeetingNotes::write(QStringLiteral("t"), cloud(), MeetingTemplate::general).title, QString());
}

TEST_F(MeetingNotesWrite, NoModelThrowsTheCommandSentence) {
    try {
        MeetingNotes::write(QStringLiteral("t"), offline(), MeetingTemplate::general);
        FAIL() << "no model, no notes";
    } catch (const CommandError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Command mode needs a cloud API key or an on-device language model"));
    }
}

} // namespace
} // namespace talvoren

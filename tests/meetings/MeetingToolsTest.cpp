/*
 * Pins down what the meeting tools do to a finished meeting: renaming a speaker, splitting and
 * cleaning a transcript, and running a writing action through a language model. The rename and
 * batching tests work on plain values. The MeetingToolsModel tests queue replies on the fixture's
 * fake server first, make the call, then inspect the requests the server recorded. The sample
 * meeting is built so that careless text replacement shows up in the results.
 */
#include "meetings/MeetingTools.h"

#include "ProviderFixture.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::ProviderFixture;

// Builds an equal meeting on each call, so a result can be compared with a fresh finished() to
// show that nothing changed.
Meeting finished() {
    Meeting m;
    m.id = QStringLiteral("m");
    m.title = QStringLiteral("Plan");
    m.date = QDateTime::fromString(QStringLiteral("2026-03-05T14:30:00Z"), Qt::ISODate);
    m.status = Meeting::Status::ready;
    // Speaker 1 is the beginning of Speaker 10, so a plain substring replace with Ana would leave
    // "Ana0" behind.
    m.transcript = QStringLiteral(
        "[00:01] Speaker 1: I think Speaker 10 agrees\n[00:05] Speaker 10: Yes\n[00:09] You: ok");
    m.cleanTranscript = QStringLiteral("[00:01] Speaker 1: Speaker 1 here");
    m.notes = QStringLiteral("- [ ] You and Speaker 1 send the deck");
    // Ana already has a print, so renaming Speaker 1 to Ana meets an existing key.
    m.voices = VoicePrints{{QStringLiteral("Speaker 1"), {1.0f}}, {QStringLiteral("Ana"), {9.0f}}};
    return m;
}

TEST(MeetingToolsRename, WholeLabelsLiterallyAndTheVoicePrintMoves) {
    const Meeting renamed =
        MeetingTools::rename(finished(), QStringLiteral("Speaker 1"), QStringLiteral("  Ana \t"));
    EXPECT_EQ(
        renamed.transcript,
        QStringLiteral("[00:01] Ana: I think Speaker 10 agrees\n[00:05] Speaker 10: Yes\n[00:09] You: ok"));
    EXPECT_EQ(renamed.cleanTranscript, QStringLiteral("[00:01] Ana: Ana here"));
    EXPECT_EQ(renamed.notes, QStringLiteral("- [ ] You and Ana send the deck"));
    // The print of Speaker 1 takes over the Ana key and the old 9.0 is dropped; the two are not
    // averaged.
    EXPECT_EQ(renamed.voices, (VoicePrints{{QStringLiteral("Ana"), {1.0f}}}));

    // A regular expression replace would read \1 as a captured group, so this name checks that the
    // new text goes in literally.
    const Meeting money =
        MeetingTools::rename(finished(), QStringLiteral("Speaker 10"), QStringLiteral("Ca$h \\1 $0"));
    EXPECT_TRUE(money.transcript.text().contains(QStringLiteral("[00:05] Ca$h \\1 $0: Yes")));
    EXPECT_TRUE(money.transcript.text().contains(QStringLiteral("I think Ca$h \\1 $0 agrees")));

    // Renaming You changes its label in the transcript but leaves the notes alone, although they
    // contain the word You.
    const Meeting you = MeetingTools::rename(finished(), QStringLiteral("You"), QStringLiteral("Sam"));
    EXPECT_TRUE(you.transcript.text().endsWith(QStringLiteral("Sam: ok")));
    EXPECT_EQ(you.notes, finished().notes);

    // Refused: a blank name, a blank label (it would match at every word boundary), no change.
    const std::pair<const char*, const char*> refused[] = {
        {"Speaker 1", " "}, {"Speaker 1", "Speaker 1"}, {"", "Zed"}, {" \t", "Zed"}, {"", ""}};
    // The two functions have to agree on these pairs: where canRename says no, rename hands back
    // an equal meeting instead of failing.
    for (const auto& [from, to] : refused) {
        EXPECT_FALSE(MeetingTools::canRename(QString::fromUtf8(from), QString::fromUtf8(to)))
            << from << "=" << to;
        EXPECT_EQ(MeetingTools::rename(finished(), QString::fromUtf8(from), QString::fromUtf8(to)),
                  finished())
            << from << "=" << to;
    }
}

TEST(MeetingToolsClean, BatchesAndPrefixes) {
    const QString thousand(1000, QLatin1Char('a'));
    auto sizes = [](const QList<QStringList>& batches) {
        QList<qsizetype> out;
        for (const auto& b : batches)
            out << b.size();
        return out;
    };
    // Two lines of 1000 characters share a batch; a third would bring it to 3000, so it starts the
    // next one.
    EXPECT_EQ(sizes(MeetingTools::batches({thousand, thousand, thousand})), (QList<qsizetype>{2, 1}));
    // A line of 3000 characters is neither split nor dropped. It gets a batch to itself, whether
    // the short line comes after it or before it.
    EXPECT_EQ(sizes(MeetingTools::batches({QString(3000, 'b'), "x"})), (QList<qsizetype>{1, 1}));
    EXPECT_EQ(sizes(MeetingTools::batches({"x", QString(3000, 'b')})), (QList<qsizetype>{1, 1}));
    // The prefix ends at the first colon after the bracket, so neither the colon inside 00:01 nor
    // the one after "hi" decides it. Without a bracketed time, or without a colon after it, the
    // prefix is empty.
    EXPECT_EQ(MeetingTools::speakerPrefix("[00:01] Ana: hi: there"), QStringLiteral("[00:01] Ana:"));
    EXPECT_EQ(MeetingTools::speakerPrefix("no bracket: x"), QString());
    EXPECT_EQ(MeetingTools::speakerPrefix("[00:01] nothing"), QString());

    MeetingSettings s;
    EXPECT_TRUE(MeetingTools::cleanInstructions(s).contains("Keep the meaning, the speaker's own words"));
    // The spaces must be trimmed before the language goes into the sentence, or the phrase "in
    // Hindi, translating" would not match.
    s.outputLanguage = QStringLiteral(" Hindi ");
    const QString translating = MeetingTools::cleanInstructions(s);
    EXPECT_TRUE(translating.contains("Write every line in Hindi, translating anything said"));
    EXPECT_TRUE(translating.contains("never in Roman or Latin letters."));
    EXPECT_TRUE(translating.endsWith("one output line per input line, and nothing else."));
}

class MeetingToolsModel : public ProviderFixture {};

TEST_F(MeetingToolsModel, ACleanBatchIsTakenOnlyWhenEveryLineKeepsItsPrefix) {
    const QString transcript =
        QStringLiteral("[00:01] You: um so we uh ship it\n[00:05] Them: yes yes friday");
    // The first reply has an extra blank line, which is ignored. The second loses a line and the
    // third turns You into Ana, so neither of them can be matched to the transcript line by line.
    server.reply("POST", chatPath,
                 {answer("[00:01] You: So we ship it.\n\n[00:05] Them: Yes, Friday."),
                  answer("[00:01] You: So we ship it."),
                  answer("[00:01] Ana: So we ship it.\n[00:05] Them: Yes, Friday.")});
    EXPECT_EQ(MeetingTools::cleanTranscript(transcript, cloud()),
              QStringLiteral("[00:01] You: So we ship it.\n[00:05] Them: Yes, Friday."));
    EXPECT_EQ(server.request(0).json().value("model").toString(), QStringLiteral("fast-model"));
    EXPECT_EQ(server.request(0).json().value("temperature").toDouble(), 0.1);
    // These calls meet the two unusable replies. Both lines must survive with the You prefix, and
    // the filler is still removed.
    for (int i = 0; i < 2; ++i) {
        const QString fallback = MeetingTools::cleanTranscript(transcript, cloud());
        const QStringList lines = fallback.split('\n');
        ASSERT_EQ(lines.size(), 2) << fallback.toStdString();
        EXPECT_TRUE(lines[0].startsWith("[00:01] You: ")) << fallback.toStdString();
        EXPECT_FALSE(lines[0].contains("uh")) << "polished locally";
    }
    // Without a provider, a line that has no prefix comes back as it went in.
    EXPECT_EQ(MeetingTools::cleanTranscript(QStringLiteral("no prefix here"), offline()),
              QStringLiteral("no prefix here"));
}

TEST_F(MeetingToolsModel, ToolRunsSendTheStartOfTheTranscriptToTheSmartModel) {
    Meeting m = finished();
    m.transcript = QString(20000, QLatin1Char('t'));
    // The think block must be stripped from the answer before run returns it.
    server.reply("POST", chatPath, answer("<think>x</think>Hi all,"));
    EXPECT_EQ(MeetingTools::run(MeetingTools::Action::followUp, m, cloud()), QStringLiteral("Hi all,"));
    // chats() returns a temporary list, so the pair is copied out; a reference to its first
    // element would dangle.
    const auto [instructions, prompt] = chats().first();
    EXPECT_TRUE(instructions.startsWith(MeetingTools::prompt(MeetingTools::Action::followUp)));
    EXPECT_TRUE(instructions.endsWith("Output only the result."));
    EXPECT_TRUE(prompt.startsWith("Meeting: Plan ("));
    // The 20000 characters are cut to 14000, and nothing follows them in the prompt.
    EXPECT_TRUE(prompt.endsWith("\n\nTranscript:\n" + QString(14000, QLatin1Char('t'))));
    EXPECT_EQ(server.request(0).json().value("model").toString(), QStringLiteral("smart-model"));

    try {
        // FAIL() is reached when run returns normally, so a missing exception fails the test
        // instead of passing unnoticed.
        MeetingTools::run(MeetingTools::Action::slack, m, offline());
        FAIL();
    } catch (const KnowledgeError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Asking needs a language model: add a Groq key in Settings."));
    }
    const QStringList labels{"Follow-up email", "Slack summary", "Action items", "Who said what"};
    // Labels are compared by position, so reordering allActions() breaks this check even if each
    // action keeps its label.
    for (qsizetype i = 0; i < 4; ++i)
        EXPECT_EQ(MeetingTools::label(MeetingTools::allActions()[i]), labels[i]);
}

} // namespace
} // namespace talvoren

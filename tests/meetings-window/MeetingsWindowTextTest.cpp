/*
 * Checks the texts and small numbers of the meetings window through static helpers, without a
 * store, controller or server. Most tests walk a table of inputs and expected results chosen at
 * the edges where a rule changes, and stream the input into the failure message where the row
 * would otherwise be hard to find. Only the level meter is a real widget, and it is reused from
 * row to row.
 */
#include "meetings-window/LiveRecordingCard.h"
#include "meetings-window/LiveTranscript.h"
#include "meetings-window/MeetingDetail.h"
#include "meetings-window/MeetingsView.h"
#include "meetings-window/MeetingsWindowKit.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// A fixed locale keeps month names and the 12-hour clock the same on any machine.
const QLocale us(QLocale::English, QLocale::UnitedStates);

// The title holds both a slash and a colon, which the export name treats differently, and the
// transcript holds an "um" that tells the raw copy from the clean one.
Meeting exported() {
    Meeting m;
    m.title = QStringLiteral("Sync / pricing: Q1");
    m.date = QDateTime(QDate(2026, 12, 16), QTime(10, 30));
    m.notes = QStringLiteral("## Summary\nShip it.");
    m.transcript = QStringLiteral("[00:01] You: um ship it");
    return m;
}

TEST(MeetingsWindowText, ExportTakesTheCleanCopyAndEndsWithOneNewline) {
    Meeting m = exported();
    EXPECT_EQ(MeetingsWindowText::exportMarkdown(m, us),
              "# Sync / pricing: Q1\n\n_Wednesday, December 16, 2026 at 10:30 AM_\n\n## Summary\nShip it."
              "\n\n## Transcript\n\n[00:01] You: um ship it\n");
    // Once a clean copy exists it replaces the raw transcript in the export; the raw one was used
    // above only because this was empty.
    m.cleanTranscript = QStringLiteral("[00:01] You: Ship it.");
    EXPECT_TRUE(
        MeetingsWindowText::exportMarkdown(m, us).endsWith("## Transcript\n\n[00:01] You: Ship it.\n"));
    // A slash would split the name into folders, so it becomes a dash, while the colon stays.
    EXPECT_EQ(MeetingsWindowText::exportName(m), "Sync - pricing: Q1.md");
}

TEST(MeetingsWindowText, StatusLinesOfTheLongOperations) {
    EXPECT_EQ(MeetingDetail::rewriteStatus(MeetingTemplate::sales), "Rewriting as sales call notes\u2026");
    EXPECT_EQ(MeetingDetail::rewriteStatus(MeetingTemplate::oneOnOne), "Rewriting as 1-on-1 notes\u2026");
    EXPECT_EQ(MeetingDetail::toolStatus(MeetingTools::Action::followUp), "Writing follow-up email\u2026");
}

TEST(LiveCardText, ElapsedTimeAndMeterFill) {
    const struct {
        qint64 seconds;
        // Minutes are not carried into hours: 4503 s is 75 * 60 + 3, so it reads 75:03.
        const char* text;
    } times[] = {{0, "0:00"}, {59, "0:59"}, {61, "1:01"}, {4503, "75:03"}};
    for (const auto& t : times)
        EXPECT_EQ(LiveRecordingCard::elapsedText(t.seconds), t.text);

    const struct {
        float level;
        double width;
    } fills[] = {{0, 4}, {0.0625f, 100}, {0.125f, 200}, {0.9f, 200}, {0.001f, 4}};
    for (const auto& f : fills)
        EXPECT_DOUBLE_EQ(LevelMeter::fillWidth(f.level, 200), f.width) << f.level;

    LevelMeter meter(QStringLiteral("You"), QStringLiteral("mic.fill"), nullptr);
    // A level of exactly 0.004 still counts as quiet and anything above it as sound. Being off
    // wins over the level, even at 0.5.
    const struct {
        float level;
        bool off;
        const char* word;
        const char* spoken;
    } states[] = {{0.004f, false, "Quiet", "You: quiet"},
                  {0.0041f, false, "Hearing", "You: hearing sound"},
                  {0.5f, true, "Not recording", "You: not recording"}};
    for (const auto& s : states) {
        meter.setLevel(s.level, s.off);
        EXPECT_EQ(meter.stateWord(), s.word);
        EXPECT_EQ(meter.accessibleName(), s.spoken);
    }
}

// Leading colons are skipped before the split, so "::x: y" gives "x" and "y". Later colons stay in
// the text, as in 10:30, and a line without one is all name. Spaces around the text are trimmed.
TEST(LiveTranscriptText, LinesSplitAtTheFirstColon) {
    const struct {
        const char* line;
        const char* name;
        const char* rest;
    } cases[] = {{"You: hello there", "You", "hello there"},
                 {"Them:   yes  ", "Them", "yes"},
                 {"Ana: at 10:30: done", "Ana", "at 10:30: done"},
                 {"no colon", "no colon", ""},
                 {"::x: y", "x", "y"},
                 {"You:", "You", ""}};
    for (const auto& c : cases) {
        const auto [name, rest] = LiveTranscript::split(QString::fromUtf8(c.line));
        EXPECT_EQ(name, c.name) << c.line;
        EXPECT_EQ(rest, c.rest) << c.line;
    }
}

TEST(MeetingsScreenText, BadgesAndMinutes) {
    Meeting m;
    m.date = QDateTime(QDate(2026, 3, 4), QTime(9, 30));
    // Where the notes were made matters only for a ready meeting, and only a definite true earns a
    // badge; false and unknown both show none.
    const struct {
        Meeting::Status status;
        std::optional<bool> onDevice;
        std::optional<QString> text;
    } badges[] = {{Meeting::Status::recording, {}, "Recording"},
                  {Meeting::Status::processing, {}, "Writing notes\u2026"},
                  {Meeting::Status::ready, true, "On-device"},
                  {Meeting::Status::ready, false, std::nullopt},
                  {Meeting::Status::ready, std::nullopt, std::nullopt},
                  {Meeting::Status::failed, {}, "Failed"}};
    for (const auto& b : badges) {
        m.status = b.status;
        m.onDevice = b.onDevice;
        const auto badge = MeetingsView::statusBadge(m);
        // The badge is turned into an optional text, so a missing badge compares equal to nullopt
        // instead of being dereferenced.
        EXPECT_EQ(badge ? std::optional(badge->text) : std::nullopt, b.text);
    }
    m.status = Meeting::Status::processing;
    EXPECT_FALSE(MeetingsView::statusBadge(m)->color); // the row's own secondary colour

    // Whole minutes are rounded down: 59 s is 0 min, 119 s is 1 min and 2460 s is 41 min. A
    // duration of exactly zero leaves the minutes out altogether.
    const struct {
        double duration;
        const char* caption;
    } minutes[] = {{0, "Mar 4, 2026 at 9:30 AM"},
                   {59, "Mar 4, 2026 at 9:30 AM  \u00b7 0 min"},
                   {119, "Mar 4, 2026 at 9:30 AM  \u00b7 1 min"},
                   {2460, "Mar 4, 2026 at 9:30 AM  \u00b7 41 min"}};
    for (const auto& c : minutes) {
        m.duration = c.duration;
        EXPECT_EQ(MeetingsView::rowCaption(m, us), QString::fromUtf8(c.caption)) << c.duration;
    }
}

} // namespace
} // namespace talvoren

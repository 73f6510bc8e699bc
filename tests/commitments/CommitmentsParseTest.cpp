/*
 * Checks how Commitments::parse turns the bullets of meeting notes into items, and how
 * Commitments::resolveDue turns a due phrase into a day. Most tests wrap a piece of notes in a
 * Meeting and compare the parsed fields, ids or order; the last one calls resolveDue directly with
 * a phrase and a reference time. Days are compared as the start of the day in local time, and the
 * meeting's date is what relative phrases in its notes count from.
 */
#include "commitments/Commitments.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using Commitments::Item;

// Builds the expected value in the machine's own time zone, so the tables hold wherever they run.
QDateTime localDay(int y, int m, int d) {
    return QDate(y, m, d).startOfDay();
}

// The default date is a Monday, so "Friday" in the notes means 6 March. The status is set to ready
// because parsing a list of meetings leaves out those still processing.
Meeting withNotes(const QString& notes, const QDateTime& date = QDateTime(QDate(2026, 3, 2), QTime(10, 0))) {
    Meeting m;
    m.id = QStringLiteral("m1");
    m.title = QStringLiteral("Weekly sync");
    m.date = date;
    m.status = Meeting::Status::ready;
    m.notes = notes;
    return m;
}

// One bullet under an action-item heading of a meeting on Monday 2 March 2026.
TEST(CommitmentsParse, BulletsTable) {
    struct Case {
        QString bullet;
        QString task;
        QString owner;
        QString due;
        std::optional<QDateTime> dueDate;
        bool done;
    };
    // The text after a dash is split into owner and due, and "TBD" or "n/a" fills neither. A short
    // name before a colon becomes the owner, while "Follow up with the whole design team" stays
    // part of the task. In "Ask Lena by phone about the budget by Friday" the cut falls at the
    // first "by", so the whole tail becomes the due text and yields no date.
    const QList<Case> cases{
        {"- Send the deck — Lena, Friday", "Send the deck", "Lena", "Friday", localDay(2026, 3, 6), false},
        {"- [x] Book the room", "Book the room", "", "", std::nullopt, true},
        {"- [X] Book the room", "Book the room", "", "", std::nullopt, true},
        {"- [ ] Book the room", "Book the room", "", "", std::nullopt, false},
        {"- Lena: send the deck by Friday", "send the deck", "Lena", "by Friday", localDay(2026, 3, 6),
         false},
        {"- Follow up with the whole design team: pricing", "Follow up with the whole design team: pricing",
         "", "", std::nullopt, false},
        {"- Send the deck — TBD", "Send the deck", "", "", std::nullopt, false},
        {"- Send the deck — n/a", "Send the deck", "", "", std::nullopt, false},
        {"- Send the deck — owner: Lena", "Send the deck", "Lena", "", std::nullopt, false},
        {"- Send the deck — by Friday", "Send the deck", "", "by Friday", localDay(2026, 3, 6), false},
        {"- Send the deck – Tomas, tomorrow", "Send the deck", "Tomas", "tomorrow", localDay(2026, 3, 3),
         false},
        {"- Send the deck by end of month.", "Send the deck", "", "by end of month", localDay(2026, 3, 31),
         false},
        {"- Ask Lena by phone about the budget by Friday", "Ask Lena", "",
         "by phone about the budget by Friday", std::nullopt, false},
        {"* Ship it, next week", "Ship it", "", "next week", localDay(2026, 3, 13), false},
        {"    - Indented bullet", "Indented bullet", "", "", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const auto items = Commitments::parse(withNotes("## Action items\n" + c.bullet));
        // Asserted rather than expected, since items[0] is read next.
        ASSERT_EQ(items.size(), 1) << c.bullet.toStdString();
        const Item& item = items[0];
        EXPECT_EQ(item.task, c.task) << c.bullet.toStdString();
        EXPECT_EQ(item.owner, c.owner) << c.bullet.toStdString();
        EXPECT_EQ(item.due, c.due) << c.bullet.toStdString();
        EXPECT_EQ(item.dueDate, c.dueDate) << c.bullet.toStdString();
        EXPECT_EQ(item.doneNote.has_value(), c.done) << c.bullet.toStdString();
        if (c.done) {
            EXPECT_EQ(*item.doneNote, "Ticked in the notes");
        }
        // The id uses the task as split off, in lower case, so owner and due text do not enter
        // into it.
        EXPECT_EQ(item.id, "m1|" + c.task.toLower());
        EXPECT_EQ(item.meetingTitle, "Weekly sync");
        EXPECT_TRUE(item.alsoIn.isEmpty());
        EXPECT_FALSE(item.sourceIDs);
    }
    // None of these counts as a bullet with a task: a numbered line, a bullet of dots alone, plain
    // text, and a hyphen with no space after it.
    for (const char* nothing : {"1. Send the deck", "- ...", "Plain paragraph", "-Send"})
        EXPECT_TRUE(Commitments::parse(withNotes(QStringLiteral("## Action items\n") + nothing)).isEmpty())
            << nothing;
}

// A heading opens the section if it contains "action items" in any case and at any position,
// whatever its level here. Blank lines and plain text leave it open, so "Two" is kept, while "##
// Decisions" closes it and drops "Three".
TEST(CommitmentsParse, SectionsOpenAndCloseOnHeadingsOnly) {
    const auto items =
        Commitments::parse(withNotes("- Before any heading\n"
                                     "## Summary\n- Not an action\n"
                                     "### Next steps and action items\n- One\n\nSome text\n- Two\n"
                                     "## Decisions\n- Three\n"
                                     "## ACTION ITEMS\n- Four"));
    QStringList tasks;
    for (const Item& i : items)
        tasks << i.task;
    EXPECT_EQ(tasks, (QStringList{"One", "Two", "Four"}));
}

// Tasks are compared without regard to case. The first keeps the plain id and later ones get #2
// and #3 in order of appearance, so reordering equal bullets changes which id each one has.
TEST(CommitmentsParse, SameTaskTwiceInOneMeetingGetsDistinctIds) {
    const auto items =
        Commitments::parse(withNotes("## Action items\n- Send the deck\n- send the deck\n- Send the deck"));
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].id, "m1|send the deck");
    EXPECT_EQ(items[1].id, "m1|send the deck#2");
    EXPECT_EQ(items[2].id, "m1|send the deck#3");
}

TEST(CommitmentsParse, ManyMeetingsReadyOnlyNewestFirst) {
    Meeting older = withNotes("## Action items\n- Old task", QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    older.id = "old";
    Meeting newer = withNotes("## Action items\n- New task", QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    newer.id = "new";
    // This meeting has the latest date, so if the status were ignored its task would come first in
    // the result.
    Meeting processing = withNotes("## Action items\n- Pending", QDateTime(QDate(2026, 3, 9), QTime(9, 0)));
    processing.status = Meeting::Status::processing;
    const auto items = Commitments::parse(QList<Meeting>{older, processing, newer});
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].task, "New task");
    EXPECT_EQ(items[1].task, "Old task");
}

TEST(CommitmentsParse, DuePhrasesTable) {
    const QDateTime friday(QDate(2026, 3, 6), QTime(16, 0));
    const QDateTime monday(QDate(2026, 3, 2), QTime(9, 0));
    const QDateTime sunday(QDate(2026, 3, 8), QTime(9, 0));
    struct Case {
        QString phrase;
        QDateTime from;
        std::optional<QDateTime> expected;
    };
    // A weekday name means a day after the reference, so "friday" said on Friday 6 March gives the
    // 13th, and "next friday" the 20th. The week phrases aim at a Friday: "this week" on that same
    // Friday is the 6th, but "end of week" on Sunday the 8th is already the 13th. Case, a leading
    // "by" or "on" and a final full stop make no difference, and "next month" is too vague for a
    // date.
    const QList<Case> cases{
        {"today", monday, localDay(2026, 3, 2)},
        {"EOD.", monday, localDay(2026, 3, 2)},
        {"by end of day", monday, localDay(2026, 3, 2)},
        {"tomorrow", monday, localDay(2026, 3, 3)},
        {"this week", friday, localDay(2026, 3, 6)},
        {"friday", friday, localDay(2026, 3, 13)},
        {"next friday", friday, localDay(2026, 3, 20)},
        {"next week", friday, localDay(2026, 3, 13)},
        {"this week", monday, localDay(2026, 3, 6)},
        {"end of week", sunday, localDay(2026, 3, 13)},
        {"next week", monday, localDay(2026, 3, 13)},
        {"By the end of the month.", monday, localDay(2026, 3, 31)},
        {"month end", QDateTime(QDate(2026, 2, 10), QTime(9, 0)), localDay(2026, 2, 28)},
        {"on Monday", monday, localDay(2026, 3, 9)},
        {"2026-04-01", monday, localDay(2026, 4, 1)},
        {"by 2026-04-01", monday, localDay(2026, 4, 1)},
        {"next month", monday, std::nullopt},
        {"", monday, std::nullopt},
        {"soonish", monday, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Commitments::resolveDue(c.phrase, c.from), c.expected) << c.phrase.toStdString();
}

} // namespace
} // namespace talvoren

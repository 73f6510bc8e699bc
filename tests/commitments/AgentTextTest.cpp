/*
 * Checks the plain text that lists commitments for an agent. Each test builds items with the
 * helper and passes them to agentText with an optional organiser name, a set of ticked IDs, two
 * switches and a fixed current time. The first switch includes other people's items, the second
 * adds the done section. The tests cover the exact wording, the sections by date, the owner
 * filter, the two ways an item becomes done and the sorting.
 */
#include "commitments/Commitments.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using Commitments::Item;

QDateTime localDay(int y, int m, int d) {
    return QDate(y, m, d).startOfDay();
}

// The id doubles as the task text, and the commitment ID is that text behind "m1|". So
// item("Late", ...) is ticked or looked up as "m1|Late".
Item item(const QString& id, const QString& owner, std::optional<QDateTime> dueDate,
          const QString& due = {}) {
    Item i;
    i.id = "m1|" + id;
    i.task = id;
    i.owner = owner;
    i.due = due;
    i.dueDate = dueDate;
    i.meetingID = "m1";
    i.meetingTitle = "Weekly sync";
    i.meetingDate = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
    return i;
}

// A fixed Wednesday at noon, so that the sections do not depend on the day the tests run.
const QDateTime today(QDate(2026, 3, 4), QTime(12, 0));

TEST(CommitmentsAgentText, FullListingAsWritten) {
    Item merged = item("Send the deck", "You", localDay(2026, 3, 6), "Friday");
    merged.alsoIn = QStringList{"Kickoff", "Review"};
    // A done note alone puts an item in the done section, without a tick.
    Item done = item("Book the room", "", std::nullopt);
    done.doneNote = "Ticked in the notes";
    const QList<Item> items{
        item("Undated", "", std::nullopt, "someday"),
        item("Late", "You", localDay(2026, 3, 1)),
        merged,
        item("Later one", "", localDay(2026, 3, 20)),
        done,
        item("Lena's", "Lena", localDay(2026, 3, 5)),
        item("Ticked", "", localDay(2026, 3, 5)),
    };
    // With the first switch off, Lena's item is left out, while items owned by "You" or by nobody
    // stay. Counted from 4 March, the 1st is overdue, the 6th is due this week and the 20th is
    // later. Ticked would also fall in this week, but its tick moves it to Done, where it comes
    // before the undated Book the room.
    const QString text = Commitments::agentText(items, std::nullopt, {"m1|Ticked"}, false, true, today);
    EXPECT_EQ(
        text.toStdString(),
        "As written in the meeting notes (open Open commitments in Talvoren to merge duplicates and spot "
        "finished items).\n"
        "Today is 2026-03-04, Wednesday. \"You\" is the user.\n"
        "\n## Overdue (1)\n"
        "- Late\n  commitment_id: m1|Late\n"
        "  owner: You · due: 2026-03-01 · from: Weekly sync (2026-03-02), meeting_id: m1\n"
        "\n## Due this week (1)\n"
        "- Send the deck\n  commitment_id: m1|Send the deck\n"
        "  owner: You · due: 2026-03-06 (\"Friday\") · from: Weekly sync (2026-03-02), meeting_id: m1\n"
        "  also came up in: Kickoff, Review\n"
        "\n## Later (1)\n"
        "- Later one\n  commitment_id: m1|Later one\n"
        "  owner: none · due: 2026-03-20 · from: Weekly sync (2026-03-02), meeting_id: m1\n"
        "\n## No date (1)\n"
        "- Undated\n  commitment_id: m1|Undated\n"
        "  owner: none · due: none (\"someday\") · from: Weekly sync (2026-03-02), meeting_id: m1\n"
        "\n## Done (2)\n"
        "- Ticked\n  commitment_id: m1|Ticked\n"
        "  owner: none · due: 2026-03-05 · from: Weekly sync (2026-03-02), meeting_id: m1\n"
        "- Book the room\n  commitment_id: m1|Book the room\n"
        "  owner: none · due: none · from: Weekly sync (2026-03-02), meeting_id: m1\n"
        "  done: Ticked in the notes\n");
}

TEST(CommitmentsAgentText, OwnerFilterDoneAndEmptySentences) {
    // The owner is compared with its case: "you" is not "You", so the filtered listing has nothing
    // to show and says how to see the rest.
    const QList<Item> items{item("Lena's", "Lena", std::nullopt), item("lower you", "you", std::nullopt)};
    const QString mine = Commitments::agentText(items, QString("gpt-x · OpenAI"), {}, false, false, today);
    EXPECT_TRUE(
        mine.startsWith("Organised by gpt-x · OpenAI: duplicates merged, deadlines dated, finished items "
                        "marked done.\nToday is 2026-03-04, Wednesday."));
    EXPECT_TRUE(mine.endsWith(". \"You\" is the user.\n\nNo open commitments owned by the user. Pass owner: "
                              "\"everyone\" to see the rest.\n"));
    const QString all = Commitments::agentText(items, std::nullopt, {}, true, false, today);
    EXPECT_TRUE(all.contains("## No date (2)\n- Lena's\n"));

    // The item is done and the done section is switched off, so the listing ends with the same
    // sentence as an empty one. With everyone already included, the hint about the owner is
    // dropped.
    Item done = item("Finished", "", std::nullopt);
    done.doneNote = "Lena said it shipped [Weekly sync]";
    EXPECT_TRUE(Commitments::agentText({done}, std::nullopt, {}, true, false, today)
                    .endsWith("\nNo open commitments."));
    EXPECT_TRUE(Commitments::agentText({}, std::nullopt, {}, true, false, today)
                    .endsWith("\"You\" is the user.\n\nNo open commitments."));
}

TEST(CommitmentsAgentText, ATickOnAnyMergedSourceCountsAsDone) {
    Item merged = item("Merged", "", std::nullopt);
    // The tick is on m0|merged, which differs from the item's own ID m1|Merged, so the match has
    // to come from the source list.
    merged.sourceIDs = QStringList{"m0|merged", "m1|Merged"};
    EXPECT_TRUE(Commitments::agentText({merged}, std::nullopt, {"m0|merged"}, true, true, today)
                    .contains("## Done (1)"));
    // The same tick also takes the item out of the open sections when done items are not shown.
    EXPECT_TRUE(Commitments::agentText({merged}, std::nullopt, {"m0|merged"}, true, false, today)
                    .endsWith("No open commitments."));
}

TEST(CommitmentsAgentText, DatedItemsFirstInDateOrderUndatedKeepInputOrder) {
    Item b = item("B", "", std::nullopt);
    Item a = item("A", "", std::nullopt);
    Item d1 = item("D1", "", localDay(2026, 3, 10));
    Item d2 = item("D2", "", localDay(2026, 3, 9));
    // Ticked, so they share the done section whatever their dates.
    const QString text = Commitments::agentText({b, d1, a, d2}, std::nullopt,
                                                {"m1|B", "m1|D1", "m1|A", "m1|D2"}, true, true, today);
    const qsizetype pd2 = text.indexOf("- D2"), pd1 = text.indexOf("- D1"), pb = text.indexOf("- B"),
                    pa = text.indexOf("- A");
    EXPECT_LT(pd2, pd1);
    EXPECT_LT(pd1, pb);
    EXPECT_LT(pb, pa);
}

} // namespace
} // namespace talvoren

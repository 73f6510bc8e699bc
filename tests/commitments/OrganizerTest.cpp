/*
 * Checks how action items from several meetings are merged with the help of a model's answer. The
 * apply tests feed answers in directly and pin which fields come from the model and which from the
 * items themselves. The organize tests go through a local fake HTTP server, so they also cover the
 * request text, the choice of meetings and the errors. Items are referred to by their index in the
 * list passed in, so the order of that list is part of each expectation.
 */
#include "commitments/Commitments.h"

#include "cleanup/Cleanup.h"
#include "meetings/MeetingTools.h"
#include "settings/APIError.h"
#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using Commitments::Item;
using testing::FakeHttpServer;

// Takes the first valid moment of the local day, which also exists on days when the clock change
// skips midnight.
QDateTime localDay(int y, int m, int d) {
    return QDate(y, m, d).startOfDay();
}

// Derives id, task and meeting id from n: 2 gives "m2|task 2", "Task 2" and "m2". Only the title
// and the dates are free, so two items can share a meeting title and still be distinct.
Item item(int n, const QString& title, const QDateTime& meetingDate, std::optional<QDateTime> due = {}) {
    Item i;
    i.id = QStringLiteral("m%1|task %1").arg(n);
    i.task = QStringLiteral("Task %1").arg(n);
    i.meetingID = QStringLiteral("m%1").arg(n);
    i.meetingTitle = title;
    i.meetingDate = meetingDate;
    i.dueDate = due;
    return i;
}

// A week apart, so that each merged group has a clear newest meeting.
const QDateTime march3(QDate(2026, 3, 3), QTime(10, 0));
const QDateTime march10(QDate(2026, 3, 10), QTime(10, 0));

TEST(CommitmentsApply, MergesByGroupsWithFixedRules) {
    Item ticked = item(1, "Standup", march3);
    ticked.doneNote = "Ticked in the notes";
    const QList<Item> items{item(0, "Kickoff", march3, localDay(2026, 3, 14)), ticked,
                            item(2, "Review", march10, localDay(2026, 3, 12)), item(3, "Standup", march10)};
    // Packs the irregular forms into one answer: prose and a code fence around the JSON, indices
    // as strings, indices out of range (99 and -1), an item claimed again by a later group, a
    // blank task, and the word NULL in place of a value.
    const QString answer =
        "Sure! ```json\n{\"items\":["
        "{\"ids\":[0,\"2\",99,-1],\"task\":\"Send the final deck\",\"owner\":\"Unassigned\","
        "\"due\":\"2026-04-01\",\"done\":\"Lena said it shipped [Review]\"},"
        "{\"ids\":[2],\"task\":\"dup\"},"
        "{\"ids\":[\"+1\",3],\"task\":\"  \",\"owner\":null,\"due\":\"2026-03-20\",\"done\":\"NULL\"}"
        "]}\n``` done";
    const auto applied = Commitments::apply(answer, items);
    ASSERT_TRUE(applied);
    // Two results account for all four items. The first group takes 0 and 2, the second finds 2
    // already used and vanishes, and the third takes 1 and 3. Were "+1" not read as an index, item
    // 1 would come back on its own as a third result.
    ASSERT_EQ(applied->size(), 2);
    const Item& first = (*applied)[0];
    EXPECT_EQ(first.id, items[2].id) << "the latest meeting's item is kept";
    EXPECT_EQ(first.task, "Send the final deck");
    // The model's "Unassigned" is treated as no owner.
    EXPECT_EQ(first.owner, "");
    EXPECT_EQ(first.dueDate, localDay(2026, 3, 12)) << "the earliest member date wins over the model's";
    EXPECT_EQ(first.doneNote, QString("Lena said it shipped [Review]"));
    EXPECT_EQ(first.alsoIn, QStringList{"Kickoff"});
    // The source ids cover every member, the kept one included, while alsoIn names only the other
    // meetings.
    EXPECT_EQ(first.sourceIDs, (QStringList{items[0].id, items[2].id}));

    const Item& second = (*applied)[1];
    EXPECT_EQ(second.id, items[3].id);
    EXPECT_EQ(second.task, "Task 3") << "a blank task keeps the kept item's";
    EXPECT_EQ(second.dueDate, localDay(2026, 3, 20)) << "no member date: the model's day";
    EXPECT_EQ(second.doneNote, std::nullopt)
        << "\"NULL\" is no reason; only the newest item's tick would count";
    EXPECT_TRUE(second.alsoIn.isEmpty()) << "same meeting title";

    // Items the model left out come back unchanged after the groups.
    const auto partial = Commitments::apply("{\"items\":[{\"ids\":[1,2]}]}", items);
    ASSERT_TRUE(partial);
    ASSERT_EQ(partial->size(), 3);
    EXPECT_EQ((*partial)[0].doneNote, std::nullopt) << "an older item's tick does not survive the merge";
    EXPECT_EQ((*partial)[1], items[0]);
    EXPECT_EQ((*partial)[2], items[3]);

    // Each of these gives no result at all, neither an empty list nor the old items, so the caller
    // can tell a useless answer from a merge. They cover missing JSON, no groups, unknown indices
    // only, wrong types and braces in reverse order.
    for (const char* unusable : {"no json", "{\"items\":[]}", "{\"items\":[{\"ids\":[7,8]}]}",
                                 "{\"items\":3}", "} {", "{\"items\":[1]}"})
        EXPECT_FALSE(Commitments::apply(unusable, items)) << unusable;
}

TEST(CommitmentsApply, OnlyTheNewestItemsTickSurvivesAMerge) {
    const QString ticked = "Ticked in the notes";
    struct Case {
        const char* name;
        bool olderTicked, newerTicked;
        const char* done; // the group's "done" member as JSON
        std::optional<QString> expected;
    };
    // JSON null, an empty string and the word "null" all mean that the model gave no reason; then
    // the newest item's own note decides, even if it is empty. In the first case the older tick is
    // therefore lost, while a real reason overrides both items.
    const Case cases[] = {
        {"ticked once, restated as open later", true, false, "null", std::nullopt},
        {"ticked in the newest meeting", false, true, "null", ticked},
        {"ticked in both", true, true, "\"\"", ticked},
        {"a reason from the model wins", true, false, "\"Lena sent it [Review]\"",
         QString("Lena sent it [Review]")},
        {"neither ticked", false, false, "\"null\"", std::nullopt},
    };
    for (const Case& c : cases) {
        Item older = item(0, "Kickoff", march3), newer = item(1, "Review", march10);
        if (c.olderTicked) older.doneNote = ticked;
        if (c.newerTicked) newer.doneNote = ticked;
        // The older item listed first, so a "first ticked member" rule would show here.
        const auto applied = Commitments::apply(
            QString("{\"items\":[{\"ids\":[0,1],\"done\":%1}]}").arg(c.done), {older, newer});
        ASSERT_TRUE(applied) << c.name;
        ASSERT_EQ(applied->size(), 1) << c.name;
        EXPECT_EQ(applied->first().id, newer.id) << c.name;
        EXPECT_EQ(applied->first().doneNote, c.expected) << c.name;
    }
}

// Starts out ready, the status whose notes are sent; a test that needs another status sets it
// afterwards.
Meeting meeting(int n, const QDateTime& date, const QString& notes) {
    Meeting m;
    m.id = QStringLiteral("m%1").arg(n);
    m.title = QStringLiteral("Meeting %1").arg(n);
    m.date = date;
    m.status = Meeting::Status::ready;
    m.notes = notes;
    return m;
}

TEST(CommitmentsOrganize, RequestBodyAndMergeAgainstTheProvider) {
    FakeHttpServer server;
    // The thinking block before the JSON must not upset the parsing. The group joins both items,
    // while due is null, so the model adds no date.
    const QString reply = "<think>grouping</think>{\"items\":[{\"ids\":[0,1],\"task\":\"Send the deck\","
                          "\"owner\":\"Lena\",\"due\":null,\"done\":null}]}";
    server.reply(
        "POST", "/chat/completions",
        FakeHttpServer::Response::json(QJsonObject{
            {"model", "big-model"},
            {"choices",
             QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", reply}}}}}}}));
    QList<Meeting> meetings;
    // Thirteen ready meetings, one a day from 1 February, are one more than the request may hold.
    // The 3000 filler characters make the notes long enough to be cut.
    for (int n = 0; n < 13; ++n)
        meetings << meeting(n, QDateTime(QDate(2026, 2, 1 + n), QTime(9, 0)),
                            "## Action items\n- Send the deck — Lena, Friday\n" + QString(3000, 'x'));
    meetings << meeting(20, QDateTime(QDate(2026, 2, 25), QTime(9, 0)), "still processing");
    // This is the latest meeting of all, so only its status can keep it out of the request.
    meetings.last().status = Meeting::Status::processing;
    // Two meetings with one action item each. The request text below shows the newer one, Meeting
    // 1, at index 0.
    const QList<Item> parsed = Commitments::parse(meetings.mid(0, 2));
    ASSERT_EQ(parsed.size(), 2);

    Assistant::Choice choice{true, {server.url(), "key", "", "small-model", "big-model", "en", "custom"}};
    // Clears what an earlier test may have left in Cleanup, so the result doesn't depend on test
    // order.
    Cleanup::setLastModel(std::nullopt);
    const auto organized = Commitments::organize(parsed, meetings, choice);
    EXPECT_EQ(organized.model, "big-model · 127.0.0.1");
    ASSERT_EQ(organized.items.size(), 1);
    EXPECT_EQ(organized.items[0].sourceIDs->size(), 2);
    // Meeting 1 is the newer one and is kept, which leaves Meeting 0 as the other place the task
    // came up.
    EXPECT_EQ(organized.items[0].alsoIn, QStringList{"Meeting 0"});

    // Both items and all the notes must go out in a single request.
    ASSERT_EQ(server.requestCount(), 1);
    const QJsonObject body = server.request(0).json();
    EXPECT_EQ(body.value("model").toString(), "big-model");
    EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), 0.1);
    const QJsonArray messages = body.value("messages").toArray();
    const QString system = messages[0].toObject().value("content").toString();
    const QString user = messages[1].toObject().value("content").toString();
    EXPECT_TRUE(system.startsWith("You organise the user's commitments"));
    EXPECT_TRUE(system.endsWith("Today is " + Commitments::day(QDateTime::currentDateTime()) + "."));
    // "Friday" is counted from the meeting and not from today: Monday 2 February leads to the 6th.
    EXPECT_TRUE(
        user.startsWith("Action items:\n0. Send the deck | owner: Lena | due: Friday (2026-02-06) | from: "
                        "Meeting 1 (2026-02-02, Monday)\n1. Send the deck"));
    EXPECT_TRUE(user.contains("\nMeetings, oldest first:\n### Meeting 1 (2026-02-02, Monday)\n"));
    // The hashes matter in this check, because Meeting 0 still appears in the list of action items
    // as the origin of item 1.
    EXPECT_FALSE(user.contains("### Meeting 0 ")) << "only the twelve newest ready meetings";
    EXPECT_FALSE(user.contains("still processing"));
    // A run of at most 2500 filler characters may get through.
    EXPECT_FALSE(user.contains(QString(2501, 'x'))) << "notes are cut";
}

TEST(CommitmentsOrganize, NoItemsNoModelAndUnusableAnswers) {
    Assistant::Choice offline{false, {}};
    // With nothing to organise no model is needed, so even the offline choice returns quietly with
    // an empty model name. The next line shows that a single item is enough to make it an error.
    EXPECT_EQ(Commitments::organize({}, {}, offline).model, "");
    EXPECT_THROW(Commitments::organize({item(0, "A", march3)}, {}, offline), KnowledgeError);

    FakeHttpServer server;
    // The HTTP reply itself is well formed; only its content is useless, an empty group list that
    // apply rejects. That has to surface as a bad response and not as an empty list of
    // commitments.
    server.reply(
        "POST", "/chat/completions",
        FakeHttpServer::Response::json(QJsonObject{
            {"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", "{\"items\":[]}"}}}}}}}));
    Assistant::Choice cloud{true, {server.url(), "key", "", "m", "", "en", "custom"}};
    try {
        Commitments::organize({item(0, "A", march3)}, {}, cloud);
        // Reached only if organize accepted the useless answer.
        FAIL();
    } catch (const APIError& error) {
        EXPECT_EQ(error.kind(), APIError::Kind::badResponse);
    }
}

} // namespace
} // namespace talvoren

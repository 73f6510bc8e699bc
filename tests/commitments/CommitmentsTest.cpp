/*
 * Checks how commitments are stored, dated and ticked. Items are written to JSON and read back, a
 * saved list is used only while its key matches the meetings it was made from, and ticks live
 * apart from the items, in the preferences, as a set of ids. Due dates and ticks then meet in the
 * bucket an item is sorted into. The helpers at the top supply fixed values, so a test changes
 * just the fields it is about.
 */
#include "commitments/Commitments.h"

#include "support/FileMode.h"
#include "support/MemoryPreferences.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using Commitments::Bucket;
using Commitments::Item;

// Taken in the system's time zone. startOfDay gives the first moment that exists on the date,
// which is not 00:00 where a clock change skips midnight.
QDateTime localDay(int y, int m, int d) {
    return QDate(y, m, d).startOfDay();
}

Meeting meeting(const QString& id, const QString& notes, Meeting::Status status = Meeting::Status::ready) {
    Meeting m;
    m.id = id;
    m.title = QStringLiteral("Sync ") + id;
    m.date = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
    m.status = status;
    m.notes = notes;
    return m;
}

// dueDate, doneNote, alsoIn and sourceIDs stay unset, which the tests on optional fields rely on.
// The meeting date is given in UTC, so its text form is the same in whatever time zone the tests
// run.
Item sampleItem() {
    Item item;
    item.id = QStringLiteral("m1|send the deck");
    item.task = QStringLiteral("Send the deck");
    item.owner = QStringLiteral("Lena");
    item.due = QStringLiteral("Friday");
    item.meetingID = QStringLiteral("m1");
    item.meetingTitle = QStringLiteral("Weekly sync");
    item.meetingDate = QDateTime::fromString(QStringLiteral("2026-03-02T09:30:00Z"), Qt::ISODate);
    return item;
}

TEST(CommitmentsStore, ItemWithoutOptionalsIsWrittenWithoutThemAndReadsBack) {
    const Item item = sampleItem();
    const QJsonObject json = item.toJson();
    // QJsonObject returns its keys sorted, hence the alphabetical list. alsoIn is written even
    // when empty, while dueDate, doneNote and sourceIDs are left out when unset.
    EXPECT_EQ(json.keys(), (QStringList{"alsoIn", "due", "id", "meetingDate", "meetingID", "meetingTitle",
                                        "owner", "task"}));
    EXPECT_EQ(json.value("meetingDate").toString(), "2026-03-02T09:30:00Z");
    EXPECT_EQ(Item::fromJson(json), item);

    Item full = item;
    full.dueDate = localDay(2026, 3, 6);
    full.doneNote = QStringLiteral("Lena said it shipped [Weekly sync]");
    full.alsoIn = QStringList{"Kickoff"};
    full.sourceIDs = QStringList{"m0|send deck", "m1|send the deck"};
    EXPECT_EQ(Item::fromJson(full.toJson()), full);

    // alsoIn is required on reading: without it the whole item is refused, not given an empty
    // list.
    QJsonObject noAlsoIn = json;
    noAlsoIn.remove("alsoIn");
    EXPECT_FALSE(Item::fromJson(noAlsoIn));
}

TEST(CommitmentsStore, SavedFileIsCompactAndCurrentUsesItOnlyWhileTheKeyMatches) {
    QTemporaryDir dir;
    // The app folder does not exist yet, so the save below succeeds only if it creates the folder.
    const QString file = dir.filePath("app/commitments.json");
    const QList<Meeting> meetings{meeting("a", "## Action items\n- Send the deck — Lena")};

    // Nothing saved: the parsed notes, no model.
    auto current = Commitments::current(meetings, file);
    ASSERT_EQ(current.items.size(), 1);
    EXPECT_FALSE(current.model);

    Item organised = current.items[0];
    // Differs from the notes, so a list read from the file can be told from a freshly parsed one.
    organised.task = QStringLiteral("Send the final deck");
    organised.sourceIDs = QStringList{organised.id};
    ASSERT_TRUE(Commitments::save({Commitments::cacheKey(meetings), {organised}, "gpt-x · OpenAI"}, file));
    EXPECT_EQ(testing::modeOf(file), 0600u);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_TRUE(QJsonDocument::fromJson(bytes).object().contains("model"));

    current = Commitments::current(meetings, file);
    EXPECT_EQ(current.items, QList<Item>{organised});
    EXPECT_EQ(current.model, QStringLiteral("gpt-x · OpenAI"));

    // New notes change the key: the saved list is ignored, nothing is written.
    QList<Meeting> changed = meetings;
    changed[0].notes = changed[0].notes.text() + "\n- Book the room";
    current = Commitments::current(changed, file);
    EXPECT_EQ(current.items.size(), 2);
    EXPECT_FALSE(current.model);

    // A file that does not decode falls back to parsing.
    f.close();
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{\"key\":\"x\"}");
    f.close();
    EXPECT_FALSE(Commitments::current(meetings, file).model);
}

TEST(CommitmentsStore, CacheKeyCoversIdsAndNotesOfReadyMeetingsOnly) {
    // With no meetings nothing is fed to the hash, so the key is the SHA-256 of empty input; its
    // 32 bytes give 64 hex digits.
    EXPECT_EQ(Commitments::cacheKey({}),
              QString::fromLatin1(QCryptographicHash::hash({}, QCryptographicHash::Sha256).toHex()));
    const QList<Meeting> base{meeting("a", "one two"), meeting("b", "three")};
    const QString key = Commitments::cacheKey(base);
    EXPECT_EQ(key.size(), 64);
    EXPECT_EQ(Commitments::cacheKey({base[1], base[0]}), key) << "order of the list does not matter";

    // Both lists hold one, two, three in the same order; only the boundary between the meetings
    // shifts. The key must therefore depend on which meeting holds which text.
    QList<Meeting> moved{meeting("a", "one"), meeting("b", "two three")};
    EXPECT_NE(Commitments::cacheKey(moved), key) << "text moved across meetings";

    QList<Meeting> retitled = base;
    retitled[0].title = "Other";
    EXPECT_EQ(Commitments::cacheKey(retitled), key);

    QList<Meeting> withProcessing = base;
    withProcessing << meeting("c", "x", Meeting::Status::processing);
    EXPECT_EQ(Commitments::cacheKey(withProcessing), key);
    withProcessing[2].status = Meeting::Status::ready;
    EXPECT_NE(Commitments::cacheKey(withProcessing), key);
}

TEST(CommitmentsStore, BucketsByTickDoneNoteAndDueDay) {
    // Mid-afternoon, so an item due at the start of today lies 15 hours 20 minutes back and still
    // must not count as overdue: days are compared, not moments.
    const QDateTime today = QDateTime(QDate(2026, 3, 4), QTime(15, 20));
    const QDateTime start = localDay(2026, 3, 4);
    struct Case {
        const char* name;
        std::optional<QDateTime> due;
        bool ticked;
        bool doneNote;
        Bucket expected;
    };
    // A tick or a done note wins over a due date three days past. Otherwise the window is seven
    // days from the start of today: six days on is 10 March and still thisWeek, while 604800
    // seconds, 7 × 86400, reaches 11 March and is later.
    const Case cases[] = {
        {"ticked", start.addDays(-3), true, false, Bucket::done},
        {"done note", start.addDays(-3), false, true, Bucket::done},
        {"no date", std::nullopt, false, false, Bucket::noDate},
        {"yesterday", start.addDays(-1), false, false, Bucket::overdue},
        {"start of today", start, false, false, Bucket::thisWeek},
        {"six days on", start.addDays(6), false, false, Bucket::thisWeek},
        {"seven days on", start.addSecs(604800), false, false, Bucket::later},
    };
    for (const Case& c : cases) {
        Item item = sampleItem();
        item.dueDate = c.due;
        if (c.doneNote) item.doneNote = QStringLiteral("Ticked in the notes");
        EXPECT_EQ(Commitments::bucket(item, c.ticked, today), c.expected) << c.name;
    }
    EXPECT_EQ(Commitments::title(Bucket::thisWeek), "Due this week");
    EXPECT_FALSE(Commitments::bucketFromRaw(5));
}

TEST(CommitmentsStore, TicksAreStoredSorted) {
    testing::MemoryPreferences prefs;
    EXPECT_TRUE(Commitments::ticked(prefs).isEmpty());
    // A QSet has no fixed order, so sorting on the way out keeps the stored list the same for the
    // same ticks.
    Commitments::setTicked(prefs, {"b", "a"});
    EXPECT_EQ(prefs.stringListValue("commitmentsTicked"), (QStringList{"a", "b"}));
    EXPECT_EQ(Commitments::ticked(prefs), (QSet<QString>{"a", "b"}));
    // None ticked is no entry: an INI file would write an empty list as "@Invalid()".
    Commitments::setTicked(prefs, {});
    EXPECT_FALSE(prefs.contains("commitmentsTicked"));
    EXPECT_TRUE(Commitments::ticked(prefs).isEmpty());
}

TEST(CommitmentsStore, ATickOnAnyMergedItemTicksTheCommitment) {
    Item merged = sampleItem();
    merged.id = QStringLiteral("a");
    merged.sourceIDs = QStringList{"a", "b", "c"};
    // An item counts as ticked when any of its source ids is in the set. Toggling then removes all
    // of them, otherwise it adds all: {c, x} has c, so c goes and x, which is not one of its ids,
    // stays.
    const struct {
        const char* name;
        QSet<QString> ticked;
        bool isTicked;
        QSet<QString> afterToggle;
    } cases[] = {
        {"nothing ticked", {"x"}, false, {"a", "b", "c", "x"}},
        {"its own id", {"a"}, true, {}},
        {"a merged item", {"c", "x"}, true, {"x"}},
        {"all of them", {"a", "b", "c"}, true, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Commitments::isTicked(merged, c.ticked), c.isTicked) << c.name;
        EXPECT_EQ(Commitments::toggled(merged, c.ticked), c.afterToggle) << c.name;
        EXPECT_NE(Commitments::isTicked(merged, Commitments::toggled(merged, c.ticked)), c.isTicked)
            << c.name;
    }
    // No sourceIDs here, so the item's own id stands for it.
    Item single = sampleItem();
    EXPECT_EQ(Commitments::toggled(single, {}), QSet<QString>{single.id});
    EXPECT_EQ(Commitments::toggled(single, {single.id}), QSet<QString>{});
}

TEST(CommitmentsStore, DayFormats) {
    EXPECT_EQ(Commitments::isoDay("  2026-03-06 \n"), localDay(2026, 3, 6));
    EXPECT_FALSE(Commitments::isoDay("06/03/2026"));
    // Fits the pattern, but February has no 30th day.
    EXPECT_FALSE(Commitments::isoDay("2026-02-30"));
    EXPECT_EQ(Commitments::isoString(localDay(2026, 3, 6)), "2026-03-06");
    EXPECT_EQ(Commitments::day(localDay(2026, 3, 6)), "2026-03-06, Friday");
}

} // namespace
} // namespace talvoren

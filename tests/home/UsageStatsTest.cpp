/*
 * Checks the per-day counters of words and seconds: adding, saving, reloading, rebuilding from
 * history, streaks, totals and pruning. Each test works on in-memory preferences and a clock fixed
 * at 15:00 on 9 March 2026 unless it moves it. Counters live in memory until saved, and a new
 * object over the same preferences stands for a restart. Tests therefore prepare the stored JSON
 * first and construct the object afterwards, because loading or rebuilding happens then.
 */
#include "settings/UsageStats.h"
#include "settings/HistoryStore.h"
#include "support/MemoryPreferences.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// The preference under which the counters are stored. Tests write and read it directly, so the
// stored format is checked as well as the results.
const QString key = QStringLiteral("usage.days");

QDateTime local(int y, int m, int d, int h = 12, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

class UsageStatsTest : public ::testing::Test {
protected:
    // The clock lambda reads the fixture's member, so a test may change it; the history is copied
    // into its lambda and stays valid after this call returns.
    std::unique_ptr<UsageStats> make(QList<HistoryItem> history = {}) {
        return std::make_unique<UsageStats>(
            prefs, [this] { return now; }, [history] { return history; });
    }
    // A stored day: words and seconds.
    void store(const QMap<QString, std::pair<double, double>>& days) {
        QJsonObject object;
        for (auto it = days.begin(); it != days.end(); ++it)
            object.insert(it.key(), QJsonArray{it.value().first, it.value().second});
        prefs.setJson(key, object);
    }
    // A missing value reads as an empty object, so size checks work before anything is stored.
    QJsonObject stored() const { return prefs.jsonValue(key).value_or(QJsonValue()).toObject(); }

    testing::MemoryPreferences prefs;
    QDateTime now = local(2026, 3, 9, 15);
};

TEST_F(UsageStatsTest, AddAccumulatesPerDayAndSaveWritesPairs) {
    auto stats = make();
    stats->add(400, 180, local(2026, 3, 9, 8));
    stats->add(12, 1.5, local(2026, 3, 9, 20));
    stats->add(3, 2, local(2026, 3, 8));
    EXPECT_FALSE(prefs.contains(key)); // memory only until saved
    stats->save();
    // The parentheses around the braced value are needed: without them the macro would split its
    // arguments at the comma. 400 + 12 words and 180 + 1.5 seconds share one day.
    EXPECT_EQ(stored().value("2026-03-09").toArray(), (QJsonArray{412.0, 181.5}));
    EXPECT_EQ(stored().value("2026-03-08").toArray(), (QJsonArray{3.0, 2.0}));

    const auto reread = make();
    EXPECT_EQ(reread->words(local(2026, 3, 9)), 412);
    EXPECT_EQ(reread->allTime(), (UsageStats::Totals{415, 183.5}));
}

// The 30 items fall on five dates, six to a day: 6 × 3 = 18 words a day, 90 words and 60 seconds
// in all.
TEST_F(UsageStatsTest, RebuildsFromTheHistoryOnceWhenNothingIsStored) {
    QList<HistoryItem> history;
    for (int n = 0; n < 30; ++n) {
        HistoryItem item;
        item.date = local(2026, 3, 1 + n % 5, 10);
        item.text = QStringLiteral("one two three");
        item.duration = 2;
        history << item;
    }
    const auto stats = make(history);
    // Construction alone writes the rebuilt counters, without a call to save, so the next start
    // finds them stored.
    EXPECT_EQ(prefs.writes(key), 1);
    EXPECT_EQ(stats->allTime(), (UsageStats::Totals{90, 60}));
    EXPECT_EQ(stats->words(local(2026, 3, 3)), 18);
    EXPECT_EQ(stored().size(), 5);
}

TEST_F(UsageStatsTest, EmptyHistoryAndNoCountersWritesNothing) {
    // The object is dropped at once; only what its construction writes matters.
    make();
    EXPECT_EQ(prefs.writes(key), 0);
}

// Existing counters win over the history. Adding both would count dictations twice.
TEST_F(UsageStatsTest, StoredCountersAreNotRebuilt) {
    store({{"2026-03-01", {5, 1}}});
    HistoryItem item;
    item.date = local(2026, 3, 2);
    item.text = QStringLiteral("ignored");
    const auto stats = make({item});
    EXPECT_EQ(stats->allTime(), (UsageStats::Totals{5, 1}));
}

// One bad entry discards the whole stored value, and the counters are rebuilt from the history. In
// the pair case the readable 1 is not kept: the total is the two words of the history item.
TEST_F(UsageStatsTest, UnreadableStoredValuesCountAsEmpty) {
    HistoryItem item;
    item.date = local(2026, 3, 2);
    item.text = QStringLiteral("from history");
    const std::pair<const char*, QVariant> cases[] = {
        {"not JSON", QStringLiteral("{oops")},
        {"a list", QStringLiteral("[1,2]")},
        {"a text value", QStringLiteral("{\"2026-03-01\":\"many\"}")},
        {"a text in the pair", QStringLiteral("{\"2026-03-01\":[1,\"2\"]}")},
        {"a number", 7},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        // Written anew in each round, since the rebuild of the round before has replaced it with
        // readable counters.
        prefs.setValue(key, value);
        const auto stats = make({item});
        EXPECT_EQ(stats->allTime().words, 2);
    }
}

TEST_F(UsageStatsTest, AShortStoredPairCountsItsMissingPartAsZero) {
    prefs.setValue(key, QStringLiteral("{\"2026-03-09\":[7]}"));
    auto stats = make();
    stats->add(1, 2, now);
    // The stored [7] loads as 7 words and 0 seconds, so adding 1 and 2 gives 8 and 2.
    EXPECT_EQ(stats->allTime(), (UsageStats::Totals{8, 2}));
}

// The streak counts consecutive days with words, ending today, or yesterday when today has none
// yet. A missing day and a day with 0 words both stop it. The longest case runs from 28 February
// to 9 March, which is ten days as 2026 is no leap year.
TEST_F(UsageStatsTest, Streak) {
    struct Case {
        const char* name;
        QMap<QString, std::pair<double, double>> days;
        int expected;
    };
    const Case cases[] = {
        {"yesterday and the day before, none today", {{"2026-03-08", {5, 1}}, {"2026-03-07", {2, 1}}}, 2},
        {"today too", {{"2026-03-09", {1, 1}}, {"2026-03-08", {5, 1}}, {"2026-03-07", {2, 1}}}, 3},
        {"a gap cuts the run", {{"2026-03-09", {1, 1}}, {"2026-03-07", {2, 1}}, {"2026-03-06", {2, 1}}}, 1},
        {"today with no words starts at yesterday", {{"2026-03-09", {0, 4}}, {"2026-03-08", {5, 1}}}, 1},
        {"an empty day ends the walk",
         {{"2026-03-08", {5, 1}}, {"2026-03-07", {0, 3}}, {"2026-03-06", {9, 1}}},
         1},
        {"across a month and year end",
         {{"2026-03-09", {1, 0}},
          {"2026-03-08", {1, 0}},
          {"2026-03-07", {1, 0}},
          {"2026-03-06", {1, 0}},
          {"2026-03-05", {1, 0}},
          {"2026-03-04", {1, 0}},
          {"2026-03-03", {1, 0}},
          {"2026-03-02", {1, 0}},
          {"2026-03-01", {1, 0}},
          {"2026-02-28", {1, 0}}},
         10},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's days. For the empty case the key stays absent, and the empty
        // history gives nothing to rebuild from.
        prefs.remove(key);
        if (!c.days.isEmpty()) store(c.days);
        EXPECT_EQ(make()->streak(), c.expected);
    }
}

TEST_F(UsageStatsTest, AnEmptyDictationCreatesADayWithNoWords) {
    store({{"2026-03-07", {5, 1}}});
    auto stats = make();
    stats->add(0, 3.5, local(2026, 3, 8));
    EXPECT_EQ(stats->words(local(2026, 3, 8)), 0);
    // One day means today only, so yesterday's 3.5 seconds appear first in the two-day total.
    EXPECT_EQ(stats->totals(1).seconds, 0);
    EXPECT_EQ(stats->totals(2), (UsageStats::Totals{0, 3.5}));
    EXPECT_EQ(stats->streak(), 0); // yesterday exists with 0 words and ends the walk
}

// Each day holds as many words as its day of the month, so a window shifted by one day gives a
// different sum. Seven days are 3 to 9 March, 42 words, at whatever time of day today is asked.
TEST_F(UsageStatsTest, TotalsCoverTodayAndTheDaysBefore) {
    QMap<QString, std::pair<double, double>> days;
    for (int d = 1; d <= 9; ++d)
        days.insert(UsageStats::dayKey(QDate(2026, 3, d)), {double(d), 0.5});
    store(days);
    for (const QTime& time : {QTime(0, 0, 1), QTime(12, 0), QTime(23, 59, 59)}) {
        now = QDateTime(QDate(2026, 3, 9), time, Qt::LocalTime);
        const auto stats = make();
        EXPECT_EQ(stats->totals(0), (UsageStats::Totals{0, 0}));
        EXPECT_EQ(stats->totals(1), (UsageStats::Totals{9, 0.5}));
        EXPECT_EQ(stats->totals(7), (UsageStats::Totals{9 + 8 + 7 + 6 + 5 + 4 + 3, 3.5}));
    }
}

// The limit that starts pruning and the span kept differ: 400 days are left alone, while 401 are
// cut down to today and the 370 days before it, 371 in all. Pruning is thus a rare larger step,
// not one day at every save.
TEST_F(UsageStatsTest, SavePrunesOnlyAbove400Days) {
    const QDate today = now.date();
    for (const int count : {400, 401}) {
        SCOPED_TRACE(count);
        QMap<QString, std::pair<double, double>> days;
        for (int back = 0; back < count; ++back)
            days.insert(UsageStats::dayKey(today.addDays(-back)), {1, 1});
        store(days);
        auto stats = make();
        stats->save();
        const QJsonObject saved = stored();
        if (count == 400) {
            EXPECT_EQ(saved.size(), 400);
        } else {
            EXPECT_EQ(saved.size(), 371);
            EXPECT_TRUE(saved.contains(UsageStats::dayKey(today.addDays(-370))));
            EXPECT_FALSE(saved.contains(UsageStats::dayKey(today.addDays(-371))));
        }
    }
}

TEST_F(UsageStatsTest, LocalMidnightSeparatesDays) {
    auto stats = make();
    // Two minutes apart, yet on different local dates.
    stats->add(1, 0, local(2026, 3, 8, 23, 59));
    stats->add(2, 0, local(2026, 3, 9, 0, 1));
    EXPECT_EQ(stats->words(local(2026, 3, 8)), 1);
    EXPECT_EQ(stats->words(local(2026, 3, 9)), 2);
}

// Keys are stored and compared as text, so one that followed the region's digits or calendar would
// no longer match after a change of region.
TEST(UsageStatsKeyTest, KeysUseWesternDigitsAndGregorianYearsInAnyRegion) {
    // The default locale belongs to the whole process. It is put back at the end so that later
    // tests do not inherit the last one; the loop uses EXPECT, which does not return early.
    const QLocale before;
    for (const char* name : {"ar_EG", "th_TH", "fa_IR"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        EXPECT_EQ(UsageStats::dayKey(QDate(2026, 3, 9)), "2026-03-09") << name;
    }
    QLocale::setDefault(before);
}

} // namespace
} // namespace talvoren

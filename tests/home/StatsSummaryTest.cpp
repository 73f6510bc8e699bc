/*
 * Checks the statistics summary built from two sources: the week's words, minutes saved, speed and
 * daily bars come from the usage counters, while dictation counts, apps, cleaned words, latency
 * and the on-device share come from the history list passed in. The fixture pins the clock to noon
 * on 10 March 2026, so week limits and day lists are exact. Each test fills one source, or
 * neither, and reads the summary's fields.
 */
#include "home/StatsSummary.h"
#include "settings/UsageStats.h"
#include "support/MemoryPreferences.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

class StatsSummaryTest : public ::testing::Test {
protected:
    // Declared ahead of the counters, which are constructed from it; the lambda given to them
    // reads the fixture's clock at the time of the call.
    testing::MemoryPreferences prefs;
    QDateTime now{QDate(2026, 3, 10), QTime(12, 0)};
    UsageStats usage{prefs, [this] { return now; }, {}};

    static HistoryItem item(const QDateTime& date, const QString& app, const QString& text,
                            const QString& raw = {}) {
        HistoryItem i;
        i.date = date;
        i.appName = app;
        i.text = text;
        // Without a raw text the dictation counts as unchanged by cleanup, so it adds nothing to
        // the cleaned words.
        i.raw = raw.isEmpty() ? text : raw;
        i.cleanup = "rules";
        return i;
    }
};

TEST_F(StatsSummaryTest, WeekFiguresFromTheCounters) {
    usage.add(4000, 1800, now);
    StatsSummary s = StatsSummary::current({}, usage, now);
    EXPECT_EQ(s.weekWords, 4000);
    // The figures fit typing at 40 words a minute: 4000 words take 100 minutes, less 30 minutes
    // spoken, leaves 70. Speed is 4000 / 30, cut to 133.
    EXPECT_EQ(s.weekMinutesSaved, 70);
    EXPECT_EQ(s.speakingWPM, 133);
    ASSERT_EQ(s.days.size(), 14);
    EXPECT_EQ(s.days.last().words, 4000);
    EXPECT_EQ(s.days.first().date, QDate(2026, 2, 25).startOfDay());

    testing::MemoryPreferences other;
    UsageStats slow(other, [this] { return now; }, {});
    slow.add(300, 30, now);
    s = StatsSummary::current({}, slow, now);
    // Half a minute of speech gives no speed at all, though 300 words in 30 seconds would work out
    // at 600. The saving is still counted: 7.5 minutes of typing less 0.5.
    EXPECT_EQ(s.speakingWPM, 0);
    EXPECT_EQ(s.weekMinutesSaved, 7);
}

TEST_F(StatsSummaryTest, RecentDictationsAppsAndFacts) {
    QList<HistoryItem> history;
    const char* apps[] = {"A", "B", "C", "D", "E", "F", ""};
    for (int i = 0; i < 7; ++i)
        history << item(now.addSecs(-60 * i), apps[i], QString("w ").repeated(7 - i));
    // Equal words keep their grouping order; seven apps keep five.
    history << item(now.addSecs(-10), "B", "w");
    HistoryItem ask = item(now, "A", "ignored words here");
    ask.mode = DictationMode::ask;
    history << ask;
    history << item(now.addDays(-7), "Z", "exactly a week ago");
    history << item(now.addDays(-7).addSecs(-1), "Y", "older");
    history[0].raw = "um um w w w w w w w";
    history[1].raw = "short";
    history[0].latencyMs = 300;
    history[1].latencyMs = 900;
    history[2].latencyMs = 700;
    history[3].latencyMs = 500;

    const StatsSummary s = StatsSummary::current(history, usage, now);
    EXPECT_EQ(s.weekDictations, 9); // not the ask request, not the older one
    ASSERT_EQ(s.apps.size(), 5);
    EXPECT_EQ(s.apps.at(0).name, "A");
    EXPECT_EQ(s.apps.at(1).name, "B");
    EXPECT_EQ(s.apps.at(1).dictations, 2);
    EXPECT_EQ(s.wordsCleaned, 2); // the shorter raw text adds nothing
    // Only four items have a latency. Sorted they are 300, 500, 700, 900, and an even count takes
    // the upper middle value, not the mean of 600.
    EXPECT_EQ(s.medianLatencyMs, 700);
    EXPECT_EQ(s.onDevicePercent, 0);
}

TEST_F(StatsSummaryTest, OnDeviceShareRoundsHalfAway) {
    QList<HistoryItem> history;
    for (int i = 0; i < 8; ++i) {
        HistoryItem h = item(now, "A", "x");
        h.cleanup = i == 0 ? "off" : "api";
        h.transcriber = i == 0 ? std::optional<QString>("apple-speech") : std::optional<QString>("groq");
        history << h;
    }
    // Guards the fixture: the first of the eight items must count as on-device, or the share below
    // would prove nothing.
    ASSERT_TRUE(history.at(0).stayedOnDevice());
    const StatsSummary s = StatsSummary::current(history, usage, now);
    EXPECT_EQ(s.onDevicePercent, 13); // 12.5 %
}

TEST_F(StatsSummaryTest, EmptyEverything) {
    const StatsSummary s = StatsSummary::current({}, usage, now);
    EXPECT_EQ(s.weekWords, 0);
    // The day list keeps its full length with no data, each day being present even without words.
    EXPECT_EQ(s.days.size(), 14);
    EXPECT_TRUE(s.apps.isEmpty());
    EXPECT_EQ(s.medianLatencyMs, 0);
    EXPECT_EQ(s.onDevicePercent, 0);
}

} // namespace
} // namespace talvoren

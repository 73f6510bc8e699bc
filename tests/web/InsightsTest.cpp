#include "web/Insights.h"
#include "support/MemoryPreferences.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

const QDateTime installed = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

TEST(InsightsTest, SecondsSinceInstallStartFromTheFirstAsk) {
    testing::MemoryPreferences prefs;
    EXPECT_EQ(Insights::secondsSinceInstall(prefs, installed), 0);
    EXPECT_EQ(prefs.doubleValue("insights.installedAt"), 1'700'000'000.0);
    EXPECT_EQ(Insights::secondsSinceInstall(prefs, installed.addMSecs(90'900)), 90);
}

TEST(InsightsTest, AMilestoneIsRecordedOnceWithItsSecondsSinceInstall) {
    testing::MemoryPreferences prefs;
    Insights::secondsSinceInstall(prefs, installed);
    Insights::milestone(prefs, "first_dictation", installed.addSecs(300));
    Insights::milestone(prefs, "first_dictation", installed.addSecs(900));
    Insights::milestone(prefs, "dictation_10", installed.addSecs(1200));
    const QMap<QString, qint64> expected{{"first_dictation", 300}, {"dictation_10", 1200}};
    EXPECT_EQ(Insights::milestones(prefs), expected);
    EXPECT_EQ(prefs.writes("insights.milestones"), 2);
}

TEST(InsightsTest, AStoredTableOfAnotherShapeCountsAsEmpty) {
    for (const char* stored : {"[1]", "{\"a\":\"b\"}", "{\"a\":1.5}", "oops"}) {
        testing::MemoryPreferences prefs;
        prefs.setString("insights.milestones", QString::fromLatin1(stored));
        EXPECT_TRUE(Insights::milestones(prefs).isEmpty()) << stored;
        Insights::milestone(prefs, "first_dictation", installed);
        EXPECT_EQ(Insights::milestones(prefs).keys(), QStringList{"first_dictation"}) << stored;
    }
}

} // namespace
} // namespace talvoren

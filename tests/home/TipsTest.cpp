/*
 * Checks that the tip of the day depends on the date and the key name alone, stepping through a
 * list of 14 and starting over after the last.
 */
#include "home/Tips.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

TEST(TipsTest, OneTipADayInListOrder) {
    ASSERT_EQ(Tips::all().size(), 14);
    const QDate day(2026, 12, 16);
    // Day numbers: 1 January of year 1 is day 1, so consecutive days step through the list.
    const qint64 n = day.toJulianDay() - QDate(1, 1, 1).toJulianDay() + 1;
    const int expected = int(n % 14);
    EXPECT_EQ(Tips::today("fn", day), QString(Tips::all().at(expected)).replace("%@", "fn"));
    EXPECT_EQ(Tips::today("fn", day.addDays(1)),
              QString(Tips::all().at((expected + 1) % 14)).replace("%@", "fn"));
    EXPECT_EQ(Tips::today("fn", day.addDays(14)), Tips::today("fn", day));
}

TEST(TipsTest, TheKeyIsInsertedAsItIs) {
    QDate day(2026, 1, 1);
    // Walks forward to the day showing this tip, at most 13 steps while the list holds a tip that
    // starts this way.
    while (!Tips::today("x", day).startsWith("Tap x once"))
        day = day.addDays(1);
    EXPECT_EQ(Tips::today("fn", day), "Tap fn once for hands-free. Tap again when you're done.");
    // A key name that itself looks like a placeholder must come out unchanged.
    EXPECT_EQ(Tips::today("100%@ %1", day), "Tap 100%@ %1 once for hands-free. Tap again when you're done.");
}

} // namespace
} // namespace talvoren

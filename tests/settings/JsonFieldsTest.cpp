/*
 * Checks how JSON numbers, which arrive as doubles, are turned into narrower types and dates. A
 * value that the target cannot hold gives an empty optional and never a clipped or wrapped number.
 */
#include "settings/JsonFields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvoren {
namespace {

// A damaged or hostile record can hold any JSON number; each conversion must refuse what its type
// cannot hold instead of overflowing.
TEST(JsonFields, NumbersOutsideWhatATypeHoldsAreRefused) {
    // Whole numbers are accepted up to 9007199254740991, which is 2^53 - 1; from 2^53 on a double
    // can no longer tell every neighbouring integer apart. A count also refuses negatives, so -7
    // passes as whole only. A float may lose digits, but 1e300 is beyond its range.
    const double huge = 1e300, inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        std::optional<qint64> whole, count;
        std::optional<float> single;
    } cases[] = {
        {0, 0, 0, 0.0f},
        {42, 42, 42, 42.0f},
        {-7, -7, std::nullopt, -7.0f},
        {2.5, std::nullopt, std::nullopt, 2.5f},
        {9007199254740991.0, 9007199254740991LL, 9007199254740991LL, 9007199254740991.0f},
        {9007199254740992.0, std::nullopt, std::nullopt, 9007199254740992.0f},
        {huge, std::nullopt, std::nullopt, std::nullopt},
        {-huge, std::nullopt, std::nullopt, std::nullopt},
        {inf, std::nullopt, std::nullopt, std::nullopt},
        {std::nan(""), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(JsonFields::whole(c.value), c.whole);
        EXPECT_EQ(JsonFields::count(c.value), c.count);
        EXPECT_EQ(JsonFields::single(c.value), c.single);
    }
}

// The input is seconds since the start of 2001 in UTC, and fractions are kept: 86,400.5 is one day
// and half a second. Negative values reach back, with -978,307,200 landing on the Unix epoch.
// 2.6e11 seconds is over 8,200 years, which passes the year 9999.
TEST(JsonFields, ReferenceDatesCountFrom2001AndStopAtTheYear9999) {
    EXPECT_EQ(JsonFields::referenceDate(0), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(JsonFields::referenceDate(86'400.5),
              QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC));
    EXPECT_EQ(JsonFields::referenceDate(-978'307'200.0), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    for (const double absurd : {1e300, -1e300, 2.6e11, -2.6e11, std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(JsonFields::referenceDate(absurd)) << absurd;
}

} // namespace
} // namespace talvoren

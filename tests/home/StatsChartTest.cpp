// The numbers Your Week's chart writes beside its lines, read from what it paints.
#include "home/StatsView.h"
#include "support/PaintedTexts.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvoren {
namespace {

using testing::TextPage;

// The scale's three numbers, bottom to top: the texts that are whole numbers in the column right
// of the plot.
std::vector<qint64> axisOf(StatsView& view) {
    TextPage page(view.size());
    view.render(&page);
    std::vector<std::pair<qreal, qint64>> marks;
    for (const TextPage::Text& text : page.texts()) {
        bool number = false;
        const qint64 value = QLocale().toLongLong(text.text, &number);
        if (number && text.at.x() > view.width() - 70) marks.emplace_back(text.at.y(), value);
    }
    std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<qint64> axis;
    for (const auto& mark : marks)
        axis.push_back(mark.second);
    return axis;
}

// The middle line says half the top, exactly, and the top holds the busiest day: an odd top
// halved to a wrong whole number ("1 / 0 / 0" over an empty week).
TEST(StatsChart, TheMiddleLineSaysHalfTheTop) {
    for (const qint64 busiest :
         {qint64(0), qint64(1), qint64(3), qint64(7), qint64(50), qint64(150), qint64(999)}) {
        SCOPED_TRACE(busiest);
        StatsSummary week;
        for (int d = 0; d < 14; ++d)
            week.days << StatsSummary::Day{QDate(2026, 3, d + 1).startOfDay(), d == 13 ? busiest : 0};
        StatsView view(week);
        const std::vector<qint64> axis = axisOf(view);
        ASSERT_EQ(axis.size(), 3u);
        EXPECT_EQ(axis[0], 0);
        EXPECT_GE(axis[2], std::max<qint64>(busiest, 1));
        EXPECT_EQ(axis[1] * 2, axis[2]) << axis[0] << " / " << axis[1] << " / " << axis[2];
    }
}

} // namespace
} // namespace talvoren

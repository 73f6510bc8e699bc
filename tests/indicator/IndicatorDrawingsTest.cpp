/*
 * Checks the caching and the animation arithmetic behind the indicator's drawings. The image tests
 * count how often a painting callback runs, so a cache hit shows as a counter that stays put, and
 * compare a tinted mask with the same glow painted directly. The animation tests call functions of
 * time and level, at fixed moments or over a dense sweep of times whose peak is held against a
 * limit. The frame clock test depends on real time and runs the event loop for two seconds.
 */
#include "indicator/IndicatorDrawings.h"
#include "indicator/ExpressiveIndicator.h"
#include "indicator/FrameClock.h"
#include "indicator/IndicatorPaint.h"
#include "indicator/MinimalPillView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMap>
#include <QPainter>
#include <QPixmapCache>

#include <cmath>

namespace talvoren {
namespace {

TEST(IndicatorImageCacheTest, DrawsEachImageOnceAndDropsTheLeastRecentlyUsed) {
    IndicatorPaint::ImageCache cache(2);
    QMap<QString, int> draws;
    const QRectF area(-4, -4, 8, 8);
    // The counter goes up only inside the painting callback, so it tells how often the cache had
    // to make an image, not how often it was asked for one.
    auto get = [&](const QString& key, double scale = 1) {
        return cache.image(key, area, scale, [&draws, key](QPainter& p) {
            ++draws[key];
            p.fillRect(QRectF(-4, -4, 8, 8), Qt::white);
        });
    };
    const QImage a = get(QStringLiteral("a"));
    // An area 8 wide gives 8 + 1 pixels at scale 1, and 8 × 2 + 1 = 17 at scale 2 below.
    // Unshifted, the fill from −4 to 4 would cover pixels 0 to 3 only and leave pixel (4, 4)
    // transparent.
    EXPECT_EQ(a.size(), QSize(9, 9));
    EXPECT_EQ(qAlpha(a.pixel(4, 4)), 255) << "drawn with the area's corner at the image's";
    get(QStringLiteral("b"));
    get(QStringLiteral("a"));
    get(QStringLiteral("c")); // b is the least recently used
    get(QStringLiteral("a"));
    get(QStringLiteral("b"));
    // With room for two, c pushes out b because a was asked for again in between. The next a is a
    // hit, and the last b is drawn a second time, pushing out c.
    EXPECT_EQ(draws.value(QStringLiteral("a")), 1);
    EXPECT_EQ(draws.value(QStringLiteral("b")), 2);
    EXPECT_EQ(cache.size(), 2);
    EXPECT_EQ(get(QStringLiteral("a"), 2).size(), QSize(17, 17)) << "another device scale is another image";
}

TEST(IndicatorImageCacheTest, CachedPixmapsAreDrawnOnceUntilTheIndicatorLetsThemGo) {
    int draws = 0;
    const QRectF area(0, 0, 40, 12);
    auto get = [&](double width) {
        return IndicatorPaint::cachedPixmap(QStringLiteral("drop-test"), QRectF(0, 0, width, 12), 1,
                                            [&draws](QPainter& p) {
                                                ++draws;
                                                p.fillRect(QRectF(0, 0, 4, 4), Qt::white);
                                            });
    };
    // QPixmapCache is shared by the whole process, so a foreign entry is planted to prove that
    // dropping the indicator's pixmaps does not clear everything.
    QPixmap other(4, 4);
    other.fill(Qt::red);
    ASSERT_TRUE(QPixmapCache::insert(QStringLiteral("someone-else"), other));
    get(area.width());
    get(area.width());
    get(area.width() + 0.5); // a width the pill passed through on its way
    EXPECT_EQ(draws, 2);
    IndicatorPaint::dropCachedPixmaps();
    QPixmap found;
    EXPECT_TRUE(QPixmapCache::find(QStringLiteral("someone-else"), &found)) << "only the indicator's go";
    get(area.width());
    EXPECT_EQ(draws, 3) << "drawn again once let go";
}

TEST(IndicatorImageCacheTest, TintedMaskLooksLikeTheGlowPaintedInColour) {
    const QRectF light(10, 10, 120, 24);
    const QRectF area = light.adjusted(-8, -8, 8, 8);
    IndicatorPaint::ImageCache cache(1);
    const QImage mask = cache.image(QStringLiteral("glow"), area, 1, [light](QPainter& p) {
        IndicatorPaint::glow(p, IndicatorPaint::capsule(light), Qt::white, 12);
    });
    for (const QColor colour :
         {QColor(255, 59, 48), QColor(10, 132, 255), QColor(48, 209, 88), QColor(Qt::white)}) {
        QImage direct(mask.size(), QImage::Format_ARGB32_Premultiplied);
        direct.fill(Qt::transparent);
        QPainter p(&direct);
        p.setRenderHint(QPainter::Antialiasing);
        // The area starts at (2, 2), eight units out from the light, so this shift by (−2, −2)
        // puts its corner at pixel (0, 0), as the cache does for the mask. Without it the loop
        // below would compare different points of the glow.
        p.translate(-area.topLeft());
        IndicatorPaint::glow(p, IndicatorPaint::capsule(light), colour, 12);
        p.end();
        QImage tinted;
        IndicatorPaint::tint(mask, colour, tinted);
        ASSERT_EQ(tinted.size(), direct.size());
        int worst = 0;
        int lit = 0;
        for (int y = 0; y < direct.height(); ++y)
            for (int x = 0; x < direct.width(); ++x) {
                const QRgb d = direct.pixel(x, y);
                const QRgb t = tinted.pixel(x, y);
                if (qAlpha(d) > 0) ++lit;
                worst = std::max({worst, std::abs(qAlpha(d) - qAlpha(t)), std::abs(qRed(d) - qRed(t)),
                                  std::abs(qGreen(d) - qGreen(t)), std::abs(qBlue(d) - qBlue(t))});
            }
        // Two blank images would match perfectly, so enough pixels must be lit for the comparison
        // to mean something. A difference of 3 in 255 leaves room for little more than rounding.
        EXPECT_GT(lit, 2000) << colour.name().toStdString();
        EXPECT_LE(worst, 3) << colour.name().toStdString();
    }
}

// Whole-millisecond intervals alone would tick a 60 fps clock 62.5 times a second.
TEST(FrameClockTest, TicksAtTheRateAskedAndNoFaster) {
    FrameClock clock{[] { return QDateTime::currentDateTimeUtc(); }};
    // Started before the clock and read after the loop, so the measured time is never shorter than
    // the time in which frames were counted. A steady 16 ms tick would give 125 frames in two
    // seconds, over the limit of 60 × 2 + 1 = 121.
    QElapsedTimer wall;
    wall.start();
    clock.start(60);
    const QDeadlineTimer end(2000);
    while (!end.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = wall.elapsed() / 1000.0;
    clock.stop();
    // A busy machine may drop frames, never add them.
    EXPECT_LE(static_cast<double>(clock.frames()), 60 * seconds + 1);
    EXPECT_GT(clock.frames(), 0u);
}

TEST(DotWaveTest, ListeningAtSilenceRestsAtTheIdleShimmer) {
    for (double time : {0.0, 0.37, 812.5}) {
        for (int i = 0; i < DotWave::barCount; ++i) {
            const DotWave::Bar bar = DotWave::bar(DotWave::Mode::listening, i, time, 0, {0, 0, 0});
            EXPECT_GE(bar.height, 0.13 - 1e-9);
            EXPECT_LE(bar.height, 0.21 + 1e-9);
            EXPECT_NEAR(bar.opacity, 0.55 + 0.45 * 1.5 * bar.height, 1e-9);
            EXPECT_LE(bar.height * 16, 3.36 + 1e-9) << "shows as a 3 pt dot in a 16 pt wave";
        }
    }
}

TEST(DotWaveTest, LoudVoiceFillsTheMiddleButNeverTheEdges) {
    // time 0: wobble = 0.72 + 0.28·sin(0.9 i)·cos(−0.5 i); search the peak over time for the middle bar.
    double middle = 0;
    double edge = 0;
    // Steps of 5 ms over ten seconds look for the peaks. The middle bar must reach full height
    // with only the first of the three values set, while bars 0 and 14 must stay under half even
    // with all three at 1.
    for (int k = 0; k < 2000; ++k) {
        const double t = k * 0.005;
        middle = std::max(middle, DotWave::bar(DotWave::Mode::listening, 7, t, 1, {1, 0, 0}).height);
        edge = std::max(edge, DotWave::bar(DotWave::Mode::listening, 0, t, 1, {1, 1, 1}).height);
        edge = std::max(edge, DotWave::bar(DotWave::Mode::listening, 14, t, 1, {1, 1, 1}).height);
    }
    EXPECT_DOUBLE_EQ(middle, 1.0);
    EXPECT_EQ(DotWave::bar(DotWave::Mode::listening, 7, 0, 1, {1, 0, 0}).opacity, 1.0);
    EXPECT_LE(edge, 0.475 + 1e-9);
}

TEST(DotWaveTest, ThinkingSweepsAndStandsStillAtTimeZero) {
    for (int i = 0; i < DotWave::barCount; ++i) {
        const DotWave::Bar still = DotWave::bar(DotWave::Mode::thinking, i, 0, 0, {});
        EXPECT_NEAR(still.height, 0.18, 1e-12);
        EXPECT_NEAR(still.opacity, 0.3, 1e-12);
    }
    // p = 0.5 at time (0.7 / 0.9): the middle bar is the highlight.
    const DotWave::Bar peak = DotWave::bar(DotWave::Mode::thinking, 7, 0.7 / 0.9, 0, {});
    EXPECT_NEAR(peak.height, 0.40, 1e-9);
    EXPECT_NEAR(peak.opacity, 1.0, 1e-9);
}

TEST(DotWaveTest, BarColoursAccentTheMiddleFive) {
    const QColor accent(10, 200, 100);
    for (int i = 0; i < DotWave::barCount; ++i)
        EXPECT_EQ(DotWave::barColor(i, 5, accent, false), (i >= 5 && i <= 9) ? accent : QColor(Qt::white))
            << i;
    EXPECT_NE(DotWave::barColor(0, 5, accent, true), QColor(Qt::white));
}

TEST(DrawnCheckTest, StrokeGrowsFromTheLeftEnd) {
    // At 0 there is nothing to draw, not even a single point. The full stroke has a start, a
    // corner and an end; before the corner there are only the start and the moving tip.
    EXPECT_TRUE(DrawnCheck::stroke(0).isEmpty());
    const QVector<QPointF> full = DrawnCheck::stroke(1);
    ASSERT_EQ(full.size(), 3);
    EXPECT_EQ(full.last(), QPointF(10.5, 2.5));
    const QVector<QPointF> early = DrawnCheck::stroke(0.2);
    ASSERT_EQ(early.size(), 2) << "a fifth of the stroke is still on the first leg";
    EXPECT_EQ(early.first(), QPointF(1.5, 6.5));
    EXPECT_DOUBLE_EQ(DrawnCheck::progressAt(0), 0);
    EXPECT_DOUBLE_EQ(DrawnCheck::progressAt(0.35), 1);
    EXPECT_GT(DrawnCheck::progressAt(0.175), 0.5) << "ease-out: past half at half time";
}

TEST(ElapsedTextTest, MinutesAndSecondsWithoutHours) {
    const QDateTime start(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);
    // Milliseconds are cut, not rounded, so 999 still reads 0:00. Minutes run on past the hour:
    // 3725 s is 62 × 60 + 5, hence 62:05. An end before the start reads 0:00 instead of a negative
    // time.
    const std::pair<qint64, const char*> cases[] = {{0, "0:00"},        {999, "0:00"},   {59000, "0:59"},
                                                    {60000, "1:00"},    {75000, "1:15"}, {3725000, "62:05"},
                                                    {4503000, "75:03"}, {-5000, "0:00"}};
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(elapsedText(start, start.addMSecs(ms)), QString::fromUtf8(text));
}

TEST(IndicatorStyleMathsTest, MeterHeightsStayWithinTheirRows) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(MinimalPillView::barHeight(i, 3.3, 0), 3.0);
        EXPECT_LE(MinimalPillView::barHeight(i, 3.3, 1), 22.0 + 1e-9);
    }
    // The limit above is checked at one moment only; this sweep shows that 22 is really reached,
    // so a meter that stayed too low fails as well.
    double peak = 0;
    for (int k = 0; k < 1000; ++k)
        peak = std::max(peak, MinimalPillView::barHeight(0, k * 0.01, 1));
    EXPECT_NEAR(peak, 22, 0.01);

    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(ExpressiveIndicator::barsHeight(i, 1.7, 0, {0, 0, 0}), 5.0);
    double tallest = 0;
    for (int k = 0; k < 2000; ++k)
        tallest = std::max(tallest, ExpressiveIndicator::barsHeight(4, k * 0.003, 1, {1, 1, 1}));
    EXPECT_NEAR(tallest, 24 * 1.15, 0.01) << "may overflow its 26 pt row";

    for (int i = 0; i < 18; ++i)
        EXPECT_LE(ExpressiveIndicator::islandBarHeight(i, 2.2, 0), 2.7 + 1e-9);
    EXPECT_DOUBLE_EQ(ExpressiveIndicator::orbScale(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(ExpressiveIndicator::orbScale(0, 1), 1.28);
}

TEST(IndicatorStyleMathsTest, LineIsNearlyFlatInSilenceAndPinnedAtItsEnds) {
    const QVector<QPointF> quiet = ExpressiveIndicator::linePoints(200, 40, 1.234, 0);
    ASSERT_EQ(quiet.size(), 101);
    EXPECT_EQ(quiet.last().x(), 200);
    // The middle of a height of 40 is 20, and the quiet line may leave it by 20 × 0.9 × 0.08 =
    // 1.44 at most. The loud line must pass 2.0, more than silence allows, with both ends still on
    // the middle.
    for (const QPointF& p : quiet)
        EXPECT_LE(std::abs(p.y() - 20), 20 * 0.9 * 0.08 + 1e-9);
    const QVector<QPointF> loud = ExpressiveIndicator::linePoints(200, 40, 1.234, 1);
    EXPECT_NEAR(loud.first().y(), 20, 1e-9);
    EXPECT_NEAR(loud.last().y(), 20, 1e-6);
    double spread = 0;
    for (const QPointF& p : loud)
        spread = std::max(spread, std::abs(p.y() - 20));
    EXPECT_GT(spread, 2.0);
}

} // namespace
} // namespace talvoren

/*
 * Checks where PillPlacement::origin puts the indicator's panel, given a caret, a list of screens,
 * the pointer and a style. The table shows the order of choice: the screen holding the caret, then
 * the one under the pointer, then the main screen. Coordinates grow downwards, and each expected
 * point is the panel's top left corner, not the indicator's.
 */
#include "indicator/PillPlacement.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using PillPlacement::Result;
using PillPlacement::Screen;

// A 1440 × 900 screen with a 25 pt top bar and a 60 pt dock, and a second screen to its right.
const Screen mainScreen{QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 815), 0};
// Its visible area is the whole screen, so a panel at the bottom is measured from 1080; on the
// main screen it is measured from 840, above the dock.
const Screen sideScreen{QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1080), 0};
// Larger than the indicator drawn in it: the sums below count 32 for the indicator's height and 22
// for the room under it, and subtract 330 to reach the panel's top.
const QSizeF panel(760, 330);

struct Case {
    const char* name;
    std::optional<QRectF> anchor;
    QPointF cursor;
    IndicatorStyle style;
    Result expected;
};

TEST(PillPlacementTest, PlacesThePanelForTheTake) {
    const QList<Screen> screens{mainScreen, sideScreen};
    // The caret's left edge sets the horizontal place, 70 to its right of the panel's: 500 gives
    // 430 with or without a width. At 5 this would be -65, but the panel stops at -32. Only the
    // island style expects a top inset.
    const Case cases[] = {
        // Indicator top 10 below the caret's bottom (300 + 20 + 10 = 330), panel bottom 54 lower.
        {"belowCaret", QRectF(500, 300, 2, 20), {}, IndicatorStyle::halo, {{430, 330 + 32 + 22 - 330}, {}}},
        // Near the visible bottom (840): indicator bottom 10 above the caret's top.
        {"aboveCaretNearBottom",
         QRectF(500, 820, 2, 18),
         {},
         IndicatorStyle::halo,
         {{430, 820 - 10 + 22 - 330}, {}}},
        {"leftEdgeKeepsEightInside", QRectF(5, 300, 2, 20), {}, IndicatorStyle::halo, {{-32, 54}, {}}},
        {"rightEdgeKeepsPanelInside",
         QRectF(1430, 300, 2, 20),
         {},
         IndicatorStyle::halo,
         {{1440 - 760, 54}, {}}},
        {"caretOnSecondScreen", QRectF(2000, 500, 2, 20), {}, IndicatorStyle::halo, {{1930, 254}, {}}},
        // A caret reported without width still finds its screen.
        {"zeroWidthCaret", QRectF(500, 300, 0, 20), {}, IndicatorStyle::halo, {{430, 54}, {}}},
        {"bottomOfPointerScreen",
         std::nullopt,
         QPointF(2000, 10),
         IndicatorStyle::halo,
         {{1440 + 960 - 380, 1080 - 6 - 330}, {}}},
        {"anchorOnNoScreenUsesPointerScreen",
         QRectF(-5000, -5000, 2, 20),
         QPointF(100, 100),
         IndicatorStyle::bars,
         {{720 - 380, 840 - 6 - 330}, {}}},
        {"pointerOffEveryScreenUsesMain",
         std::nullopt,
         QPointF(-50, -50),
         IndicatorStyle::minimal,
         {{340, 504}, {}}},
        {"islandHangsFromTheTop",
         std::nullopt,
         QPointF(100, 100),
         IndicatorStyle::island,
         {{340, 0}, 25 + 6}},
    };
    for (const Case& c : cases) {
        const std::optional<Result> placed =
            PillPlacement::origin(c.anchor, screens, c.cursor, c.style, panel);
        // Stops the test on an empty result, which the lines below would otherwise dereference.
        ASSERT_TRUE(placed) << c.name;
        EXPECT_EQ(placed->topLeft, c.expected.topLeft) << c.name;
        EXPECT_EQ(placed->topInset, c.expected.topInset) << c.name;
    }
}

TEST(PillPlacementTest, NoScreenLeavesThePanelWhereItIs) {
    EXPECT_FALSE(PillPlacement::origin(std::nullopt, {}, QPointF(), IndicatorStyle::halo, panel));
}

// The inset is 6 below the lower of two edges, the visible area's top and the camera housing. Here
// that is 32 + 6 = 38, as 24 + 6 would still lie within the housing; the main screen above,
// without a housing, gives 25 + 6.
TEST(PillPlacementTest, CameraHousingPushesTheIslandDown) {
    const Screen notched{QRectF(0, 0, 1512, 982), QRectF(0, 24, 1512, 958), 32};
    const std::optional<Result> placed =
        PillPlacement::origin(std::nullopt, {notched}, QPointF(1, 1), IndicatorStyle::island, panel);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->topInset, 38);
}

} // namespace
} // namespace talvoren

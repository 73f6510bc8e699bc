/*
 * Checks the mint text colour, the key cap's size and look, and the demo loop's timing, without
 * putting a window on screen. The colour is read from a widget's palette, and the caps are grabbed
 * into images whose pixels are sampled. The demo is tested as two pure steps: a time becomes a
 * phase within the loop, and a script and a phase become one frame.
 */
#include "onboarding/DemoReplay.h"
#include "onboarding/Keycap.h"
#include "ui/Brand.h"

#include <QImage>
#include <QPainter>
#include <QTimeZone>
#include <QWidget>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

TEST(BrandTest, MintTextFollowsTheAppearanceTheWidgetDrawsIn) {
    EXPECT_EQ(Brand::mintText(true), QColor::fromRgbF(0.33f, 0.89f, 0.72f));
    EXPECT_EQ(Brand::mintText(false), QColor::fromRgbF(0.03f, 0.48f, 0.36f));
    QWidget widget;
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    widget.setPalette(palette);
    // The widget overload has to judge by the palette's window colour: 30 grey must give the dark
    // variant, 240 grey the light one.
    EXPECT_EQ(Brand::mintText(&widget), Brand::mintText(true));
    palette.setColor(QPalette::Window, QColor(240, 240, 240));
    widget.setPalette(palette);
    EXPECT_EQ(Brand::mintText(&widget), Brand::mintText(false));
}

TEST(KeycapTest, SizesFollowTheMinimumFrameUnlessTheLabelIsWider) {
    EXPECT_EQ(Keycap::capSize({}, false), QSize(116, 82));
    EXPECT_EQ(Keycap::capSize({}, true), QSize(38, 22));
    const QSize wide = Keycap::capSize(QStringLiteral("A much longer key name"), false);
    EXPECT_GT(wide.width(), 116);
    EXPECT_EQ(wide.height(), 82);
    Keycap cap(QStringLiteral("Fn"), true);
    const int m = Keycap::margin(true);
    // The hint leaves the margin free on both sides of the cap, hence twice `m` in each direction.
    EXPECT_EQ(cap.sizeHint(), Keycap::capSize(QStringLiteral("Fn"), true) + QSize(2 * m, 2 * m));
}

TEST(KeycapTest, APressedCapSinksOntoItsEdgeInMint) {
    // The label is empty so that no glyph can cover a sampled pixel; 58 is half the 116 pt width.
    Keycap cap(QString(), false);
    cap.resize(cap.sizeHint());
    const int m = Keycap::margin(false);
    const QPoint faceTop(m + 58, m + 2);
    const QPoint edgeBelow(m + 58, m + 82 + 3); // inside the 5 pt resting edge
    QImage rest = cap.grab().toImage();
    EXPECT_GT(qGray(rest.pixel(faceTop)), 240) << "white face at rest";
    EXPECT_LT(qGray(rest.pixel(edgeBelow)), 235) << "the dark lower edge shows";
    cap.setPressed(true);
    QImage down = cap.grab().toImage();
    const QColor face = down.pixelColor(QPoint(m + 58, m + 4 + 30));
    EXPECT_NEAR(face.greenF(), Brand::mint().greenF(), 0.05);
    EXPECT_NEAR(face.redF(), Brand::mint().redF(), 0.05);
}

TEST(DemoReplayTest, EachMomentOfTheLoopShowsItsPhase) {
    const auto script = DemoReplay::Script::builtIn();
    struct Case {
        double p;
        int shown;
        bool listening, striking, done;
        const char* status;
    };
    // At 3.3 all 11 words are out and the bars rest. Striking holds from 4.0 and is still set at
    // 5, where done joins it.
    const Case cases[] = {
        {0, 1, true, false, false, "Listening…"},     {3.3, 11, false, false, false, "Polishing…"},
        {3.5, 11, false, false, false, "Polishing…"}, {4.0, 11, false, true, false, "Polishing…"},
        {4.3, 11, false, true, false, "Polishing…"},  {5, 11, false, true, true, "Inserted · 0.31 s"},
        {0.57, 3, true, false, false, "Listening…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        const auto f = DemoReplay::frame(script, c.p);
        EXPECT_EQ(f.shown, c.shown);
        EXPECT_EQ(f.listening, c.listening);
        EXPECT_EQ(f.striking, c.striking);
        EXPECT_EQ(f.done, c.done);
        EXPECT_EQ(f.status, QString::fromUtf8(c.status));
        ASSERT_EQ(f.bars.size(), 11);
        if (!c.listening)
            for (double h : f.bars)
                EXPECT_EQ(h, 3.0);
        else
            for (double h : f.bars)
                EXPECT_TRUE(h >= 4 && h <= 20) << h;
    }
    // The word count is capped by the script: two words stay at 2 near the loop's end, and none
    // gives 0.
    DemoReplay::Script two = script;
    two.raw = {QStringLiteral("hi"), QStringLiteral("there")};
    EXPECT_EQ(DemoReplay::frame(two, 7.9).shown, 2);
    two.raw.clear();
    EXPECT_EQ(DemoReplay::frame(two, 1).shown, 0);
}

TEST(DemoReplayTest, ThePhaseComesFromTheClockSoCardsRunInStep) {
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_DOUBLE_EQ(DemoReplay::phase(reference, 8), 0);
    // 8004.3 s is 1000 whole loops of 8 s plus 4.3.
    EXPECT_NEAR(DemoReplay::phase(reference.addMSecs(8000 * 1000 + 4300), 8), 4.3, 1e-6);
    // A time before the reference wraps forward, so -1 s gives 7 and not -1.
    EXPECT_NEAR(DemoReplay::phase(reference.addMSecs(-1000), 8), 7, 1e-9);
}

} // namespace
} // namespace talvoren

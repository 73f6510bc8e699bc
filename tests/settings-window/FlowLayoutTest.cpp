/*
 * Tests a layout that fills lines from left to right and wraps. The static functions for breaking,
 * measuring and placing are called with plain sizes and a spacing of 6, then a real layout
 * positions fixed-size labels inside a widget. The same spacing applies between children and
 * between lines.
 */
#include "ui/FlowLayout.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

namespace talvoren {
namespace {

using Row = FlowLayout::Row;

QList<QSizeF> widths(std::initializer_list<qreal> list, qreal height = 20) {
    QList<QSizeF> sizes;
    for (qreal w : list)
        sizes << QSizeF(w, height);
    return sizes;
}

TEST(FlowLayoutTest, BreaksIntoLines) {
    const qreal inf = std::numeric_limits<qreal>::infinity();
    // A row holds the child indexes, its top, its width and its height. Three children of 40 need
    // 40 + 6 + 40 + 6 + 40 = 132, so at 131 the third moves to a line whose top is 20 + 6 = 26.
    const struct {
        const char* name;
        qreal width;
        QList<QSizeF> sizes;
        QList<Row> rows;
    } cases[] = {
        {"no children", 100, {}, {Row{}}},
        {"exactly full stays on the line", 132, widths({40, 40, 40}), {Row{{0, 1, 2}, 0, 132, 20}}},
        {"one point short wraps", 131, widths({40, 40, 40}), {Row{{0, 1}, 0, 86, 20}, Row{{2}, 26, 40, 20}}},
        {"too wide sits alone",
         200,
         widths({50, 50, 300, 20}),
         {Row{{0, 1}, 0, 106, 20}, Row{{2}, 26, 300, 20}, Row{{3}, 52, 20, 20}}},
        {"too wide first child", 100, widths({300}), {Row{{0}, 0, 300, 20}}},
        {"open width keeps one line", inf, widths({40, 40, 40, 500}), {Row{{0, 1, 2, 3}, 0, 638, 20}}},
        {"tallest child sets the line",
         100,
         {QSizeF(40, 20), QSizeF(40, 30), QSizeF(40, 10)},
         {Row{{0, 1}, 0, 86, 30}, Row{{2}, 36, 40, 10}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlowLayout::arrange(c.width, c.sizes, 6), c.rows) << c.name;
}

TEST(FlowLayoutTest, MeasuresAndPlaces) {
    // Sizes: with no children the height is 0 and the width what was proposed, or 0 when open.
    EXPECT_EQ(FlowLayout::sizeThatFits(std::nullopt, {}, 6), QSizeF(0, 0));
    EXPECT_EQ(FlowLayout::sizeThatFits(120, {}, 6), QSizeF(120, 0));
    EXPECT_EQ(FlowLayout::sizeThatFits(std::nullopt, widths({40, 40, 40}), 6), QSizeF(132, 20));
    // Two lines give 20 + 6 + 20 = 46, and the width returned is the proposed 131, not the widest
    // line's 86.
    EXPECT_EQ(FlowLayout::sizeThatFits(131, widths({40, 40, 40}), 6), QSizeF(131, 46));

    // Children of heights 20 and 30 share their line's top; the next line starts 30 + 6 below.
    const QList<QSizeF> sizes{QSizeF(40, 20), QSizeF(40, 30), QSizeF(300, 10)};
    // Points include the rectangle's origin, so the second child starts at 10 + 40 + 6 = 56.
    const QList<QPointF> points = FlowLayout::place(QRectF(10, 5, 200, 100), sizes, 6);
    EXPECT_EQ(points, (QList<QPointF>{QPointF(10, 5), QPointF(56, 5), QPointF(10, 41)}));
}

TEST(FlowLayoutTest, LaysOutWidgets) {
    QWidget host;
    auto* layout = new FlowLayout(6, &host);
    QList<QLabel*> chips;
    for (int i = 0; i < 5; ++i) {
        auto* chip = new QLabel(QStringLiteral("chip"), &host);
        chip->setFixedSize(50, 20);
        layout->addWidget(chip);
        chips << chip;
    }
    // Three chips fill the width exactly, 3 × 50 + 2 × 6 = 162, so the fourth starts the second
    // line.
    EXPECT_EQ(layout->heightForWidth(162), 46);
    layout->setGeometry(QRect(0, 0, 162, 46));
    EXPECT_EQ(chips[2]->geometry(), QRect(112, 0, 50, 20));
    EXPECT_EQ(chips[3]->geometry(), QRect(0, 26, 50, 20));
}

} // namespace
} // namespace talvoren

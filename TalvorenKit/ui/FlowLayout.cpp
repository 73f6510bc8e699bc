/*
 * Breaks children into lines and places them. The static functions work on plain sizes, and both
 * measuring and placing go through arrange(), so the height reported for a width matches the lines
 * drawn in it. The layout's own methods feed them the children's size hints and add or remove the
 * margins around the result.
 */
#include "ui/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvoren {

FlowLayout::FlowLayout(qreal spacing, QWidget* parent) : QLayout(parent), m_spacing(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, not the widgets they stand for; takeAt() returns null once the list
// is empty, which ends the loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

// There is at least one row, even for no children, so callers may take rows.last() without a
// check.
QList<FlowLayout::Row> FlowLayout::arrange(qreal width, const QList<QSizeF>& sizes, qreal spacing) {
    QList<Row> rows{Row{}};
    qreal top = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        const QSizeF size = sizes[i];
        // With width 100 and spacing 10, children 40 and 50 wide share a line (40 + 10 + 50 is not
        // over 100) and a third of 30 wraps. The check for an empty row keeps a child that is too
        // wide from leaving a blank line above it.
        if (!rows.last().indices.isEmpty() && rows.last().width + spacing + size.width() > width) {
            top += rows.last().height + spacing;
            rows.append(Row{{}, top, 0, 0});
        }
        Row& row = rows.last();
        row.width += size.width() + (row.indices.isEmpty() ? 0 : spacing);
        row.height = std::max(row.height, size.height());
        row.indices.append(i);
    }
    return rows;
}

// Without a width nothing wraps, so the result is the single line's own width and height.
QSizeF FlowLayout::sizeThatFits(std::optional<qreal> width, const QList<QSizeF>& sizes, qreal spacing) {
    const QList<Row> rows = arrange(width.value_or(std::numeric_limits<qreal>::infinity()), sizes, spacing);
    const qreal height = rows.last().y + rows.last().height;
    if (width) return {*width, height};
    qreal widest = 0;
    for (const Row& row : rows)
        if (!row.indices.isEmpty()) widest = std::max(widest, row.width);
    return {widest, height};
}

// Children sit at the top of their line, whatever its height; the height of `bounds` plays no
// part.
QList<QPointF> FlowLayout::place(const QRectF& bounds, const QList<QSizeF>& sizes, qreal spacing) {
    QList<QPointF> points(sizes.size());
    for (const Row& row : arrange(bounds.width(), sizes, spacing)) {
        qreal x = bounds.left();
        for (int index : row.indices) {
            points[index] = QPointF(x, bounds.top() + row.y);
            x += sizes[index].width() + spacing;
        }
    }
    return points;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

int FlowLayout::count() const {
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

// An empty item keeps an entry of zero size, so that positions in this list match m_items, as
// setGeometry() needs.
QList<QSizeF> FlowLayout::idealSizes() const {
    QList<QSizeF> sizes;
    for (QLayoutItem* item : m_items)
        sizes.append(item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    return sizes;
}

// Lines are broken in the width left inside the margins, and a fractional height is rounded up so
// the last line is not cut.
int FlowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const qreal inner = width - m.left() - m.right();
    return int(std::ceil(sizeThatFits(inner, idealSizes(), m_spacing).height())) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    const QSizeF open = sizeThatFits(std::nullopt, idealSizes(), m_spacing);
    return QSize(int(std::ceil(open.width())) + m.left() + m.right(),
                 int(std::ceil(open.height())) + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest child, so the chips wrap instead of widening the page.
    QSize least(0, 0);
    for (const QSizeF& size : idealSizes())
        least = least.expandedTo(size.toSize());
    const QMargins m = contentsMargins();
    return least + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const QList<QSizeF> sizes = idealSizes();
    const QList<QPointF> points = place(QRectF(inner), sizes, m_spacing);
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setGeometry(QRect(points[i].toPoint(), sizes[i].toSize()));
}

} // namespace talvoren

/*
 * Helpers that walk, grow and empty Qt layouts, and a layout that places two parts beside or below
 * each other. The free functions work on a layout tree in place and keep no state. In EndRow, the
 * parts sit in one list whose order gives their roles, and fits() makes the choice between one
 * line and two. Both heightForWidth() and setGeometry() ask it, so the height reported and the
 * placement follow the same choice for a given width.
 */
#include "ui/Layouts.h"

#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace talvoren {

namespace {

// Declared ahead because the two overloads call each other: widgets lead to layouts, and layouts
// back to widgets.
void collectTabStops(QLayout* layout, QList<QWidget*>& stops);

void collectTabStops(QWidget* widget, QList<QWidget*>& stops) {
    if (widget->focusPolicy() & Qt::TabFocus) stops << widget;
    // A scroll area holds its content through widget(), not as a layout item, so the walk has to
    // step into it explicitly.
    if (auto* area = qobject_cast<QScrollArea*>(widget); area && area->widget())
        collectTabStops(area->widget(), stops);
    else if (widget->layout())
        collectTabStops(widget->layout(), stops);
}

void collectTabStops(QLayout* layout, QList<QWidget*>& stops) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget())
            collectTabStops(widget, stops);
        else if (QLayout* inner = item->layout())
            collectTabStops(inner, stops);
    }
}

} // namespace

void tabInLayoutOrder(QWidget* root) {
    QList<QWidget*> stops;
    if (root->layout()) collectTabStops(root->layout(), stops);
    // Linking neighbours builds the chain: for stops A, B, C it sets A to B, then B to C. With
    // fewer than two stops nothing changes.
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops.at(i - 1), stops.at(i));
}

void makeRoom(QWidget* content) {
    if (!content->layout()) return;
    const int width = content->width();
    // Where the height depends on the width, as with wrapped text, the plain size hint may not
    // match this width.
    const int needed = content->layout()->hasHeightForWidth() ? content->layout()->totalHeightForWidth(width)
                                                              : content->layout()->totalSizeHint().height();
    if (needed > content->height()) content->resize(width, needed);
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // A nested layout is its own item, so it must be emptied before the delete below destroys
        // it.
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

EndRow::EndRow(int spacing, QWidget* parent) : QLayout(parent) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

// Deletes the items only; widgets placed in the row belong to their parent widget.
EndRow::~EndRow() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void EndRow::addLayout(QLayout* layout) {
    addChildLayout(layout);
    addItem(layout);
}

void EndRow::addItem(QLayoutItem* item) {
    m_items << item;
}

int EndRow::count() const {
    return int(m_items.size());
}

QLayoutItem* EndRow::itemAt(int index) const {
    return m_items.value(index);
}

QLayoutItem* EndRow::takeAt(int index) {
    // Null past the end is what stops the loops that call takeAt(0) until nothing is left.
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations EndRow::expandingDirections() const {
    return Qt::Horizontal;
}

int EndRow::heightAt(const QLayoutItem* item, int width) {
    // A missing or hidden part takes no height.
    if (!item || item->isEmpty()) return 0;
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

bool EndRow::fits(int width) const {
    if (m_items.size() < 2 || m_items[1]->isEmpty()) return true;
    return m_items[0]->sizeHint().width() + spacing() + m_items[1]->sizeHint().width() <= width;
}

int EndRow::heightForWidth(int width) const {
    const QLayoutItem* lead = m_items.value(0);
    const QLayoutItem* trail = m_items.value(1);
    if (fits(width)) {
        // The lead is measured in what the trail leaves: at width 300 with spacing 8 and a trail
        // of 60, that is 232.
        const int trailWidth = trail && !trail->isEmpty() ? trail->sizeHint().width() + spacing() : 0;
        return std::max(heightAt(lead, width - trailWidth), heightAt(trail, width));
    }
    return heightAt(lead, width) + spacing() + heightAt(trail, width);
}

QSize EndRow::sizeHint() const {
    QSize size;
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty()) {
            const QSize hint = item->sizeHint();
            size.setWidth(size.width() + (size.width() > 0 ? spacing() : 0) + hint.width());
            size.setHeight(std::max(size.height(), hint.height()));
        }
    return size;
}

QSize EndRow::minimumSize() const {
    // Stacked, it needs only the wider of the two.
    QSize size(0, 0);
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty()) {
            const QSize least = item->minimumSize();
            size = size.expandedTo(QSize(least.width(), std::max(least.height(), item->sizeHint().height())));
        }
    return size;
}

void EndRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    QLayoutItem* lead = m_items.value(0);
    QLayoutItem* trail = m_items.value(1);
    const bool showsTrail = trail && !trail->isEmpty();
    const QSize trailHint = showsTrail ? trail->sizeHint() : QSize();
    // A trail wider than the whole row is cut to the row's width.
    const int trailWidth = std::min(trailHint.width(), rect.width());
    if (fits(rect.width())) {
        const int leadWidth = rect.width() - (showsTrail ? trailWidth + spacing() : 0);
        const int height = rect.height();
        if (lead) {
            // Each part is centred vertically: a height of 20 in a row of 40 starts 10 down.
            const int h = std::min(height, heightAt(lead, leadWidth));
            lead->setGeometry(QRect(rect.x(), rect.y() + (height - h) / 2, leadWidth, h));
        }
        if (showsTrail) {
            const int h = std::min(height, trailHint.height());
            // QRect's right() is x + width - 1, hence the + 1: for x 0, width 300 and a trail of
            // 60, it starts at 299 + 1 - 60 = 240.
            trail->setGeometry(
                QRect(rect.right() + 1 - trailWidth, rect.y() + (height - h) / 2, trailWidth, h));
        }
        return;
    }
    const int leadHeight = heightAt(lead, rect.width());
    if (lead) lead->setGeometry(QRect(rect.x(), rect.y(), rect.width(), leadHeight));
    if (showsTrail)
        trail->setGeometry(
            QRect(rect.x(), rect.y() + leadHeight + spacing(), trailWidth, heightAt(trail, trailWidth)));
}

} // namespace talvoren

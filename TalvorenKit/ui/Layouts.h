#pragma once

#include <QLayout>

class QWidget;

namespace talvoren {

// Empties `layout` before it is filled anew: its widgets, and those of the layouts nested in it,
// are hidden at once and deleted once control returns to the event loop (one of them may be the
// sender of the change that asked for the rebuild).
void clearLayout(QLayout* layout);

// Grows a scrolling list's content widget at once to the height its rows need at its width. Rows
// added to a long list are otherwise laid out first in the old, shorter height, which squeezes
// every row, and again when the scroll area has grown it: everything that shows repaints twice.
void makeRoom(QWidget* content);

// Tab goes through the controls in `root` in the order its layouts show them, whatever order
// they were made in: parts built again later would otherwise join the window's chain at its end.
void tabInLayoutOrder(QWidget* root);

// A header row of a leading part and a trailing part (a title and its button): side by side, the
// trailing part at the right end, when both fit at their ideal widths; else the trailing part goes
// under the leading one, at the left. The first item added leads, the second trails.
class EndRow final : public QLayout {
public:
    explicit EndRow(int spacing, QWidget* parent = nullptr);
    ~EndRow() override;
    // A part made of a layout (a part made of one widget is added with addWidget).
    void addLayout(QLayout* layout);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    bool fits(int width) const;
    static int heightAt(const QLayoutItem* item, int width);

    QList<QLayoutItem*> m_items;
};

} // namespace talvoren

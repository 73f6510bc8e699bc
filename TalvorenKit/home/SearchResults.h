#pragma once

#include "home/HomeRules.h"
#include "home/HomeServices.h"
#include "ui/PaintedItems.h"

#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QTextLayout;

namespace talvoren {

class Transition;

// The dashboard's results for what a search found: matching meetings (at most 12 shown) that
// open on the Meetings page, and matching dictations (at most 30) with a Copy button. Painted as
// rows of this one view rather than built of widgets, so a key only changes what it paints. Tab
// walks the meeting cards and the Copy buttons top to bottom, Space or Return presses the one in
// the ring, a dictation's text is selected with the pointer, and assistive technologies read each
// row with its role, words and state.
class SearchResults : public QWidget {
    Q_OBJECT
public:
    explicit SearchResults(HomeContext& context, QWidget* parent = nullptr);
    ~SearchResults() override;

    void setFinds(HomeRules::DashboardFinds finds);
    // Shows nothing, and takes no room.
    void clear();
    bool isEmpty() const { return !m_showing; }
    const HomeRules::DashboardFinds& finds() const { return m_finds; }
    // Every row and button as painted, top to bottom, as assistive technologies read them.
    QList<PaintedItems::Item> parts() const { return m_parts; }
    // The text selected in a dictation's row.
    QString selectedText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* event) override;

private:
    struct Row;
    struct Layout;
    // Where a point falls: a row and which of its parts.
    enum class Spot { none, card, text, copy };
    struct Hit {
        int row = -1;
        Spot spot = Spot::none;
    };
    struct Selection {
        int row = -1;
        int anchor = 0;
        int position = 0;
    };

    void show(HomeRules::DashboardFinds finds, bool showing);
    std::shared_ptr<const Layout> layoutFor(int width) const;
    void layOut();
    void exposeParts();
    Hit hitAt(QPoint at) const;
    int cursorAt(int row, QPoint at) const;
    void setHovered(int row);
    qreal lift(int row) const;
    void setCurrent(int stop);
    // The rectangle the ring of Tab stop `stop` goes round.
    QRect stopRect(int stop) const;
    void press(int stop);
    void paintRow(QPainter& p, const Row& row, int index) const;
    void setSelection(Selection selection);

    HomeContext& m_context;
    HomeRules::DashboardFinds m_finds;
    bool m_showing = false; // finds were set since the last clear()
    // The rows laid out at the view's width; the last width asked about is kept beside.
    std::shared_ptr<const Layout> m_layout;
    mutable std::shared_ptr<const Layout> m_measured;
    std::shared_ptr<const Layout> m_earlier; // the rows of the results shown before
    QList<PaintedItems::Item> m_parts;
    int m_current = -1; // the Tab stop in the ring
    int m_hovered = -1;
    std::map<int, std::unique_ptr<Transition>> m_lifts; // the cards rising and settling
    std::optional<Hit> m_pressed;
    Selection m_selection;
    bool m_selecting = false;
};

} // namespace talvoren

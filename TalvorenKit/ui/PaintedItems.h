#pragma once

#include <QAccessible>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>

class QWidget;

namespace talvoren {

// What assistive technologies read of a widget that paints its parts instead of building them
// of widgets: the widget with its role, and one child per painted part with the part's words.
namespace PaintedItems {

struct Item {
    QString name;
    QString description;
    QRect rect; // in the widget
    QAccessible::Role role = QAccessible::StaticText;
    bool selectable = false;
    bool selected = false;
    // The part the keyboard works on, though the focus stays in a field beside it.
    bool current = false;
    // A part Tab stops at, which its press action (and Space) runs.
    bool focusable = false;
    std::function<void()> press = {};
    // Which part this is, as the widget's rows define it (a command's id, a message's words): a
    // part keeps its object on the bus while a part of its key is painted, wherever it moves, and
    // a part of another key is another object, heard when it becomes current. Empty, the part is
    // its place: whatever is painted there.
    QString key = {};
};

// Gives `widget` the role `role` (its name is its accessible name) and the parts `items` answers
// when asked. Call in the widget's constructor before anything asks the bus about it, even
// setting its accessible name, which tells the bus and so fixes what it reads.
void expose(QWidget* widget, QAccessible::Role role, std::function<QList<Item>()> items = {});

// Tells assistive technologies that the part at `index` is now the current one, as a list tells
// them of its new current row.
void announce(QWidget* widget, int index);

} // namespace PaintedItems
} // namespace talvoren

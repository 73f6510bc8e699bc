#include "platform/Questions.h"

#include "platform/ScreenReader.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include <algorithm>

namespace talvoren::Questions {

int widthForTitle(const QString& title) {
    return std::max(320, QFontMetrics(QApplication::font()).horizontalAdvance(title) * 3 / 2 + 200);
}

void keepTitleWhole(QMessageBox& box, const QString& title) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    // A spacer across the box's last row holds the width. The box lays itself out anew when its
    // texts change: a layout that still has the spacer gets the new width.
    for (int i = 0; i < grid->count(); ++i)
        if (QSpacerItem* room = grid->itemAt(i)->spacerItem();
            room && room->sizePolicy().verticalPolicy() == QSizePolicy::Fixed &&
            room->sizeHint().height() == 0) {
            room->changeSize(widthForTitle(title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
            grid->invalidate();
            return;
        }
    grid->addItem(new QSpacerItem(widthForTitle(title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

void showUnasked(QMessageBox& box) {
    // Shown already (a later check, a later take): it stays where it is, and is not told again.
    if (box.isVisible()) return;
    box.setAttribute(Qt::WA_ShowWithoutActivating);
    // A plain window, not a dialog: the window manager raises no other window of the app with it.
    box.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    box.setWindowModality(Qt::NonModal);
    box.show();
    ScreenReader::system().announce(box.text() + QStringLiteral(". ") + box.informativeText());
}

} // namespace talvoren::Questions

#pragma once

#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace talvoren::testing {

// A button that opens a menu keeps room for its menu mark beside its words: a push button does,
// a tool button with text draws the mark over them. Returns how many menu buttons `view` holds.
inline int expectMenuMarksBesideTheirText(const QWidget& view) {
    for (const QToolButton* button : view.findChildren<QToolButton*>())
        EXPECT_TRUE(!button->menu() || button->text().isEmpty()) << button->text().toStdString();
    int menus = 0;
    for (const QPushButton* button : view.findChildren<QPushButton*>()) {
        if (!button->menu()) continue;
        ++menus;
        QStyleOptionButton option;
        option.initFrom(button);
        EXPECT_GE(button->sizeHint().width(),
                  button->fontMetrics().horizontalAdvance(button->text()) +
                      button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button))
            << button->text().toStdString();
    }
    return menus;
}

} // namespace talvoren::testing

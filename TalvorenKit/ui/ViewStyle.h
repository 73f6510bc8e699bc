#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace talvoren::ViewStyle {

// The text styles of the shell's views, in pixels of the logical screen.
QFont body();     // 13
QFont caption();  // 10
QFont callout();  // 12
QFont headline(); // 13, semibold
QFont title3();   // 15
QFont title2();   // 17
QFont serif(int pixelSize);
QFont monospacedCaption();

// Colours that follow the widget's palette, so light and dark both read well.
QColor primary(const QWidget* widget);
// `opacity` scales the secondary colour further ("secondary at 25 %").
QColor secondary(const QWidget* widget, qreal opacity = 1.0);
QColor tertiary(const QWidget* widget);
QColor accent(const QWidget* widget);
QColor green();
QColor red();
QColor withAlpha(QColor color, qreal alpha);

// A one-pixel rule in a faint tint of the text colour.
QWidget* divider(QWidget* parent);

// Secondary text colour for a plain label.
void setSecondary(QWidget* label);

} // namespace talvoren::ViewStyle

#pragma once

#include <QColor>
#include <QFont>
#include <QString>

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
// The primary colour at this strength is the secondary text colour.
inline constexpr qreal secondaryStrength = 0.74;
// `opacity` scales the secondary colour further ("secondary at 25 %").
QColor secondary(const QWidget* widget, qreal opacity = 1.0);
// Only for what is no text: faint rules, the ink of marks beside text.
QColor tertiary(const QWidget* widget);
QColor accent(const QWidget* widget);
// Text and links in the accent on the widget's window: the accent where it reads, else lightened
// or darkened until it does (the accent is dark enough to carry white text).
QColor accentInk(const QWidget* widget);
// Text in `hue` (red for an error, green for done) on the widget's window, by the same rule.
QColor readable(const QWidget* widget, const QColor& hue);
// A button's title in `hue` ("Delete" in red), by the same rule on the button's face, which the
// style draws a shade lighter and darker than the palette's button colour.
QColor buttonInk(const QWidget* button, const QColor& hue);
QColor green();
QColor red();
// Text in red on `ground`, by the same rule, where the ground is not the window's.
QColor redInk(const QColor& ground);
QColor withAlpha(QColor color, qreal alpha);

// A one-pixel rule in a faint tint of the text colour.
QWidget* divider(QWidget* parent);

// Secondary text colour for a plain label.
void setSecondary(QWidget* label);

// Esc closes `window`, as it closes a dialog: for a window the user reads and dismisses.
void closeOnEscape(QWidget* window);

// Puts the shared behaviour on every widget of the running application: labels show plain text
// unless set to rich text, menus show their tooltips, and combo boxes, spin boxes and sliders take
// the mouse wheel only when focused (else the wheel scrolls the page around them); the chosen
// segment of a segmented picker and check boxes read in both appearances. Called once the
// QApplication exists; calling it again does nothing.
void install();
// A text from outside as a menu item's title: "&" shows as itself instead of marking a shortcut.
QString menuText(QString text);

} // namespace talvoren::ViewStyle

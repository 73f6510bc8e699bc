#pragma once

#include <QString>

class QMessageBox;

namespace talvoren::Questions {

// The width that shows a question's window title whole in the title bar: the box is as narrow as
// its words, and the window manager shortens a title wider than its bar ("Talvoren 9… available").
int widthForTitle(const QString& title);
// Keeps that width in `box`, whose window title is `title`.
void keepTitleWhole(QMessageBox& box, const QString& title);

// Shows a question nobody asked for (an update found in the background, one after a take) beside
// the program the user types into: it never takes the keyboard, so a key meant for that program
// cannot answer it, and the window manager raises none of the app's other windows with it. A
// screen reader is told of it, as it hears nothing of a window that does not take the focus.
// Non-modal; the caller keeps or deletes the box.
void showUnasked(QMessageBox& box);

} // namespace talvoren::Questions

#pragma once

#include <QString>

#include <functional>

class QAbstractButton;
class QDialog;
class QMessageBox;
class QWidget;
class QWindow;

namespace talvoren::Questions {

// The width that shows a question's window title whole in the title bar: the box is as narrow as
// its words, and the window manager shortens a title wider than its bar ("Talvoren 9… available").
int widthForTitle(const QString& title);
// Keeps that width in `box`, whose window title is `title`.
void keepTitleWhole(QMessageBox& box, const QString& title);

// Shows a window nobody asked for in this moment (a timer's, a launch's that opens no window, one
// for a link handed over by another program) beside the program the user types into: it never
// takes the keyboard, so a key meant for that program cannot reach it, and the window manager
// raises none of the app's other windows with it. A screen reader is told `announcement`, as it
// hears nothing of a window that does not take the focus. Shown already: it stays where it is and
// is not told again.
void showUnasked(QWidget& window, const QString& announcement);
// The same for a sheet of one of the app's windows (a late answer's), made a plain non-modal
// window first: as a dialog of that window, the window manager would give it the focus and raise
// the window with it.
void showUnasked(QDialog& sheet, const QString& announcement);
// The same for a question, made a plain non-modal window first; its texts are what is told. The
// caller keeps or deletes the box.
void showUnasked(QMessageBox& box);
// Makes `box` delete itself once closed and hand `answered` the button the user chose, or none
// when it was closed without one; once.
void whenAnswered(QMessageBox* box, std::function<void(QAbstractButton* chosen)> answered);
// whenAnswered(), then shows `box` unasked.
void askUnasked(QMessageBox* box, std::function<void(QAbstractButton* chosen)> answered);
// Shows `box` unasked and waits for the user's choice without holding the app's other windows:
// for an answer that must come before anything else goes on (a launch's, a last word before the
// process ends). The button chosen, or none.
QAbstractButton* waitForUnasked(QMessageBox& box);

// Whether the keyboard is with another program's window: an answer that comes a while after the
// user asked (a network's, an install's) shows unasked then, as they went on there meanwhile. Not
// while a window of ours has it, nor while the window manager gives it to none or to a window of
// no known program.
bool keyboardIsElsewhere();

// The question of ours that holds the whole app while it waits (one run by exec()), if one does.
QWindow* holdingTheApp();

} // namespace talvoren::Questions

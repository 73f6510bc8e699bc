#pragma once

#include "ui/SettingsKit.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QString>

class QPlainTextEdit;

namespace talvoren::SettingsForm {

// A page of this folder: a scrolling form filling `owner`.
SettingsKit::Form* page(QWidget* owner);
// A section of the form with its footer.
SettingsKit::Section* section(SettingsKit::Form* form, const QString& heading, const QString& footer = {});
// A row made of a layout.
QWidget* row(QLayout* layout);
// Lets the first widget of a row (its label) take the free width, so long texts wrap less.
void widen(QWidget* row);
// A switch bound to a Boolean setting: a title over a subtitle when there is one, else a plain
// switch with its title.
QWidget* boundSwitch(AppSettings& settings, const QString& title, const QString& subtitle,
                     bool (AppSettings::*get)() const, void (AppSettings::*set)(bool),
                     void (AppSettings::*changed)(), QCheckBox** box = nullptr);
// Makes a text field grow with its text between a least and a most number of lines, then scroll.
void growBetween(QPlainTextEdit* edit, int least, int most);
// Shows an error caption with this text, or hides it when the text is empty.
void showError(QLabel* label, const QString& text);
// A button drawn as a link.
QPushButton* linkButton(const QString& text, QWidget* parent = nullptr);
// Empties a layout, nested layouts included; its widgets are hidden and deleted later, since one
// of them may be the sender of the signal that led here.
void clear(QLayout* layout);

} // namespace talvoren::SettingsForm

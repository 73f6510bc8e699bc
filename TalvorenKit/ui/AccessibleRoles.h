#pragma once

#include <QAccessible>
#include <QFont>
#include <QString>

class QWidget;

#include <functional>
#include <optional>

namespace talvoren::AccessibleRoles {

// The role a screen reader should hear for a widget that the toolkit's own classes leave to us:
// `toolkitClass` is the nearest toolkit class of the widget (its first meta-class the toolkit
// describes). A plain top-level widget is the window a user switches to, so it is a frame with
// its title; a plain frame inside a window is only a panel drawn behind controls, never a second
// window (screen readers skip every control under a "frame" that is not the active window).
// None for everything else, which keeps the toolkit's role.
std::optional<QAccessible::Role> roleFor(const QString& toolkitClass, bool isWindow);

// What a screen reader hears for a button that acts on one of several rows: the action and the
// row's own words, shortened to a line ("Copy “Please send…”"), so rows are told apart.
QString actionOn(const QString& action, const QString& words, const QFont& font);

// A control drawn as one choice among several (a sidebar page, a theme's circle): a radio button
// to screen readers, selected while `chosen` says so, which they speak. Pressing it through the
// bus runs `press`, or clicks a button.
void exposeChoice(QWidget* control, std::function<bool()> chosen, std::function<void()> press = {});
// Tells screen readers that the choice of `control` changed.
void choiceChanged(QWidget* control);

// Gives every widget of the application the role above. Once per application.
void install();

} // namespace talvoren::AccessibleRoles

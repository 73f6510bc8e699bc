#pragma once

#include <QAccessible>
#include <QString>
#include <QStringList>

class QAbstractSlider;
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
// row's own words, whole ("Copy “Please send the quarterly report…”"), so rows are told apart and
// nothing the eye may skip is lost to the ear.
QString actionOn(const QString& action, const QString& words);

// What a control shows beyond its name, as a screen reader reads it: the parts in order, one
// sentence each ("Failed. Dec 15, 2026, 16:00. We agreed…"), empty ones left out and a full stop
// after each that ends without one of its own.
QString sentences(const QStringList& parts);

// A control drawn as one choice among several (a sidebar page, a theme's circle): a radio button
// to screen readers, selected while `chosen` says so, which they speak. Pressing it through the
// bus runs `press`, or clicks a button.
void exposeChoice(QWidget* control, std::function<bool()> chosen, std::function<void()> press = {});
// A slider whose each step is `unit` of what its row shows (0.5 for half seconds): screen readers
// hear its value in that unit. Told before anything asks the bus about the slider.
void exposeValueIn(QAbstractSlider* slider, double unit);
// Tells screen readers that the choice of `control` changed.
void choiceChanged(QWidget* control);

// Gives every widget of the application the role above. Once per application.
void install();

} // namespace talvoren::AccessibleRoles

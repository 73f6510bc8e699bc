#pragma once

#include <QObject>

#include <functional>

namespace talvoren {

// Whether the desktop shows tray icons: a panel serving the StatusNotifier protocol, or an
// XEmbed system tray. Stock GNOME has neither.
//
// Asked without the toolkit, which reads it once per process, on the first tray icon: an icon
// made while no panel serves stays hidden for good, so none is made until one does.
// Main thread.
namespace TrayHost {

bool present();
// Runs `changed` in `context`'s thread, for as long as `context` lives, with whether a tray shows
// icons: once both kinds have been asked, and again whenever a StatusNotifier panel starts or
// stops serving or an XEmbed tray takes or leaves its selection (a panel that restarts, a tray
// started later or one that quits). The X side is followed off the main thread.
void watch(QObject* context, std::function<void(bool present)> changed);

} // namespace TrayHost
} // namespace talvoren

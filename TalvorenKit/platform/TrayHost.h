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
// Runs `appeared` once, in `context`'s thread, when a StatusNotifier panel starts serving later.
void whenPresent(QObject* context, std::function<void()> appeared);

} // namespace TrayHost
} // namespace talvoren

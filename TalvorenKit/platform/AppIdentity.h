#pragma once

#include <QString>
#include <QStringList>

namespace talvoren {

// Turns a Linux application's identity into the bundle identifier the program's built-in lists
// use (browsers, terminals, AI, call, mail and editor applications, file managers), so those
// lists keep one vocabulary on every platform.
namespace AppIdentity {

// `desktopId` is the desktop-file id without ".desktop" ("org.gnome.Terminal"); `wmInstance`
// and `wmClass` are the two halves of WM_CLASS. A well-known application gets its listed
// identifier; any other keeps its desktop-file id, else its WM_CLASS class, else its instance.
QString bundleIdentifier(const QString& desktopId, const QString& wmInstance, const QString& wmClass);
// The other way round: the desktop-file ids an identifier may stand for, the listed ones first,
// then the identifier itself.
QStringList desktopIds(const QString& bundleID);
// Whether the window's program is a terminal of the xterm family, which binds no key to paste
// the clipboard and pastes the selection with Shift+Insert.
bool pastesSelectionOnly(const QString& wmInstance, const QString& wmClass);
// Whether the window's program reads which formats the clipboard offers each time it changes
// hands, and pastes only from what it read then (GNOME Terminal): paste keys that reach it before
// its question has been answered paste nothing.
bool pastesFormatsReadAhead(const QString& wmInstance, const QString& wmClass);

} // namespace AppIdentity

} // namespace talvoren

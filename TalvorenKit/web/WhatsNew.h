#pragma once

#include "platform/Preferences.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QMessageBox;

namespace talvoren {

// What is new in the running version, shown once at the first launch after an update.
namespace WhatsNew {

// Version to its note lines, release history included.
const QHash<QString, QStringList>& notes();

struct Alert {
    QString title;
    QString text;
};

// Stores the running version under "lastRunVersion" and gives the alert to show when this launch
// is the first after an update to a version with notes.
std::optional<Alert> check(Preferences& prefs, const QString& running);

// The alert as a window: the title, the lines and the one button "Nice".
QMessageBox* makeDialog(const Alert& alert);

// For the app's launch: checks the user's preferences and shows the alert. Over the window the
// launch opened for the user, with the keyboard; with no such window nobody asked for it, and it
// shows beside the program the user types into.
void showIfUpdated(bool withWindow);

} // namespace WhatsNew

} // namespace talvoren

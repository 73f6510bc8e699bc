#pragma once

#include "platform/Preferences.h"

#include <QDateTime>
#include <QMap>
#include <QString>

namespace talvoren::Insights {

// Whole seconds since the first time this was asked for; that first moment is kept under
// "insights.installedAt" (seconds since 1970).
qint64 secondsSinceInstall(Preferences& prefs, const QDateTime& now);

// Every milestone reached so far ("insights.milestones"), name to seconds since install.
// A stored value of any other shape reads as none.
QMap<QString, qint64> milestones(const Preferences& prefs);

// Records a usage milestone once, with the seconds since install at which it was reached.
// Milestones are kept whatever the sharing setting; sending them is the report sender's job.
void milestone(Preferences& prefs, const QString& name, const QDateTime& now);
// The same on the user's preferences at the current time.
void milestone(const QString& name);

} // namespace talvoren::Insights

#pragma once

#include <QDateTime>
#include <QString>

namespace talvoren {

// A past moment in words with full unit names, as lists of notes show it: "now",
// "5 minutes ago", "1 hour ago", "yesterday", "3 days ago", "last week", "2 months ago".
QString relativeTime(const QDateTime& then, const QDateTime& now);

} // namespace talvoren

/*
 * Words the gap between two moments by testing ever wider limits, elapsed seconds first and then
 * calendar days, so each test relies on those above it having failed.
 */
#include "ui/RelativeTime.h"

namespace talvoren {

namespace {

QString ago(qint64 count, const char* unit) {
    return QStringLiteral("%1 %2%3 ago")
        .arg(count)
        .arg(QLatin1String(unit), count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString relativeTime(const QDateTime& then, const QDateTime& now) {
    const qint64 seconds = then.secsTo(now);
    // A `then` later than `now` gives a negative count, which also reads "now".
    if (seconds < 60) return QStringLiteral("now");
    if (seconds < 3600) return ago(seconds / 60, "minute");
    // Calendar days from here on, in the user's zone: a note from 23:50 is "yesterday" at 00:10.
    const qint64 days = then.toLocalTime().date().daysTo(now.toLocalTime().date());
    if (days < 1) return ago(seconds / 3600, "hour");
    if (days == 1) return QStringLiteral("yesterday");
    if (days < 7) return ago(days, "day");
    if (days < 14) return QStringLiteral("last week");
    // Days 7 to 13 are already taken, so the count runs from 14 / 7 = 2 to 30 / 7 = 4.
    if (days < 31) return ago(days / 7, "week");
    if (days < 62) return QStringLiteral("last month");
    if (days < 365) return ago(days / 30, "month");
    if (days < 730) return QStringLiteral("last year");
    return ago(days / 365, "year");
}

} // namespace talvoren

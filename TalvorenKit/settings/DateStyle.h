#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace talvoren::DateStyle {

// The user's locale for dates shown to people and models (the system's, or the app language
// chosen in the settings); the C locale reads as US English,
// whose names and order the texts were written for.
QLocale userLocale();
// The complete date without time: weekday, day, month name and year.
QString complete(const QDate& date, const QLocale& locale = userLocale());
// The long date without its weekday ("December 16, 2025" in US English).
QString longWithoutWeekday(const QDate& date, const QLocale& locale = userLocale());
// The abbreviated date without time ("Mar 4, 2026").
QString abbreviated(const QDate& date, const QLocale& locale = userLocale());
// Hours and minutes in the locale's short form.
QString shortTime(const QTime& time, const QLocale& locale = userLocale());
// The abbreviated date and the short time of a moment in local time ("Mar 4, 2026 at 3:24 PM").
QString abbreviatedWithTime(const QDateTime& moment, const QLocale& locale = userLocale());

} // namespace talvoren::DateStyle

/*
 * Builds date and time text by editing the locale's own format patterns and letting QLocale fill
 * them in, so order and names stay the locale's. Both dates without a weekday share one stripped
 * pattern.
 */
#include "settings/DateStyle.h"

#include <QRegularExpression>

namespace talvoren::DateStyle {

QLocale userLocale() {
    // The process's locale: the system's, or the app language chosen on the Advanced page.
    const QLocale current;
    if (current.language() == QLocale::C) return QLocale(QLocale::English, QLocale::UnitedStates);
    return current;
}

QString complete(const QDate& date, const QLocale& locale) {
    return locale.toString(date, QLocale::LongFormat);
}

namespace {

// The locale's long date format with the weekday taken out.
QString formatWithoutWeekday(const QLocale& locale) {
    // Takes the comma and blanks along: "dddd, MMMM d, yyyy" becomes " MMMM d, yyyy", and edges
    // then drops the leading blank.
    static const QRegularExpression weekday(QStringLiteral("\\s*dddd[,\u060c]?\\s*"));
    static const QRegularExpression edges(QStringLiteral("^[\\s,]+|[\\s,]+$"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.replace(weekday, QStringLiteral(" "));
    format.replace(edges, QString());
    return format;
}

} // namespace

QString longWithoutWeekday(const QDate& date, const QLocale& locale) {
    return locale.toString(date, formatWithoutWeekday(locale));
}

QString abbreviated(const QDate& date, const QLocale& locale) {
    QString format = formatWithoutWeekday(locale);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format);
}

QString shortTime(const QTime& time, const QLocale& locale) {
    // The separator goes with the seconds, so "h:mm:ss AP" becomes "h:mm AP".
    static const QRegularExpression seconds(QStringLiteral("[:.]ss(?:[.,]z+)?"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.replace(seconds, QString());
    return locale.toString(time, format);
}

QString abbreviatedWithTime(const QDateTime& moment, const QLocale& locale) {
    // Converted once before splitting, because the time zone can move the date as well as the
    // hour.
    const QDateTime local = moment.toLocalTime();
    return abbreviated(local.date(), locale) + QStringLiteral(" at ") + shortTime(local.time(), locale);
}

} // namespace talvoren::DateStyle

/*
 * Formats a byte count by dividing by 1000 until it fits a unit: 904200000 becomes 904.2 with
 * "MB".
 */
#include "settings/ByteCount.h"

#include <QLocale>

namespace talvoren::ByteCount {

QString fileStyle(qint64 bytes) {
    const QLocale c = QLocale::c();
    if (bytes == 1) return QStringLiteral("1 byte");
    if (bytes < 1000) return QStringLiteral("%1 bytes").arg(bytes);
    static const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    // At least 1000 bytes arrive here, so one pass is certain and unit leaves -1 before it indexes
    // units.
    while (value >= 1000.0 && unit < 4) {
        value /= 1000.0;
        ++unit;
    }
    // Whole kilobytes, one decimal above.
    const int decimals = unit == 0 ? 0 : 1;
    QString number = c.toString(value, 'f', decimals);
    if (number.endsWith(QLatin1String(".0"))) number.chop(2);
    return QStringLiteral("%1 %2").arg(number, QLatin1String(units[unit]));
}

} // namespace talvoren::ByteCount

#include "platform/ScreenReader.h"

#include <QRegularExpression>

namespace talvoren {

QString ScreenReader::spoken(const QString& shown) {
    static const QRegularExpression dot(QStringLiteral("\\s*\u00B7\\s*"));
    static const QRegularExpression arrow(QStringLiteral("\\s*\u2192\\s*"));
    QString said = shown;
    said.replace(arrow, QStringLiteral(" to "));
    said.replace(dot, QStringLiteral(", "));
    // A separator that opened or closed the text leaves no pause behind.
    while (said.startsWith(QLatin1String(", ")))
        said.remove(0, 2);
    while (said.endsWith(QLatin1String(", ")))
        said.chop(2);
    return said.trimmed();
}

} // namespace talvoren

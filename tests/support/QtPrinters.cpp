/*
 * Renders Qt text for test failure messages, with the list and optional forms passing each string
 * through the QString one.
 */
#include "support/QtPrinters.h"

void PrintTo(const QString& text, std::ostream* os) {
    QString shown = text;
    // Backslashes go first, so those added for line feeds and tabs are not doubled.
    shown.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'\n', QStringLiteral("\\n"))
        .replace(u'\t', QStringLiteral("\\t"));
    *os << '"' << shown.toStdString() << '"';
}

void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0) *os << ", ";
        PrintTo(list[i], os);
    }
    *os << ']';
}

void PrintTo(const std::optional<QString>& text, std::ostream* os) {
    if (text)
        PrintTo(*text, os);
    else
        *os << "(none)";
}

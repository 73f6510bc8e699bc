#pragma once

#include <QChar>
#include <QString>

// Blanks as every text transform counts them, shared by the stores that tidy names and the
// clean-up that tidies takes.
namespace talvoren::TextBlanks {

// Spaces and tabs (every space separator, not line breaks) count as blanks.
bool isBlank(QChar c);
// The text without blanks at either end.
QString trimmed(const QString& text);
// The text without ASCII spaces and tabs at either end; every other character, line breaks
// included, stays.
QString trimmedSpacesAndTabs(const QString& text);

} // namespace talvoren::TextBlanks

#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>

// Small pieces shared by the local text transforms.
namespace talvoren::TextHelpers {

// Compiles a fixed pattern with Unicode-aware \w, \b, \d and \s and JIT-optimises it at once.
// The patterns are constants of the program, so one that fails to compile stops the process.
// Meant to initialise function-local statics, so each pattern is compiled exactly once.
QRegularExpression fixedPattern(const QString& pattern, QRegularExpression::PatternOptions options = {});

// Spaces and tabs (every space separator, not line breaks) count as blanks.
bool isBlank(QChar c);
QString trimBlanks(const QString& text);
// Removes every character found in `chars` from both ends.
QString trimChars(const QString& text, QStringView chars);

// Pieces of the text cut at the space character, empty pieces dropped.
QStringList words(const QString& text);
qsizetype wordCount(QStringView text);

// The first character upper-cased, the rest unchanged.
QString capitalised(const QString& text);
// As capitalised(), but only when the first character is a lower-case letter.
QString capitalisedIfLower(const QString& text);
bool startsWithUpper(QStringView text);
bool startsWithLower(QStringView text);

// Where `needle` first occurs in `text` when case and diacritics are ignored; the range covers
// whole characters of `text` (combining marks included). Length -1 when it does not occur.
struct FoundRange {
    qsizetype start = -1;
    qsizetype length = -1;
    bool found() const { return start >= 0; }
};
FoundRange findLoosely(const QString& text, const QString& needle);

} // namespace talvoren::TextHelpers

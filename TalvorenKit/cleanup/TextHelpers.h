#pragma once

#include <QString>
#include <QStringView>

// Text pieces of the local transforms that TextRewrite does not cover: blank trimming, word counts
// and loose (case- and diacritic-blind) search.
namespace talvoren::TextHelpers {

// Spaces and tabs (every space separator, not line breaks) count as blanks.
bool isBlank(QChar c);
QString trimBlanks(const QString& text);
// A letter, a combining mark or a number of any script.
bool isAlphanumeric(char32_t c);
// Removes every character found in `chars` from both ends.
QString trimChars(const QString& text, QStringView chars);

// The number of pieces of the text cut at the space character, empty pieces not counted.
qsizetype wordCount(QStringView text);

// The first character upper-cased when it is a lower-case letter; otherwise the text unchanged.
QString capitalisedIfLower(const QString& text);

// Where `needle` first occurs in `text` when case and diacritics are ignored; the range covers
// whole characters of `text` (combining marks included). Length -1 when it does not occur.
struct FoundRange {
    qsizetype start = -1;
    qsizetype length = -1;
    bool found() const { return start >= 0; }
};
FoundRange findLoosely(const QString& text, const QString& needle);

} // namespace talvoren::TextHelpers

#include "cleanup/TextHelpers.h"

#include "cleanup/TextRewrite.h"
#include "settings/TextBlanks.h"

#include <QList>

namespace talvoren::TextHelpers {

bool isBlank(QChar c) { return TextBlanks::isBlank(c); }

bool isAlphanumeric(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QString trimBlanks(const QString& text) { return TextBlanks::trimmed(text); }

QString trimChars(const QString& text, QStringView chars) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && chars.contains(text[begin]))
        ++begin;
    while (end > begin && chars.contains(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

qsizetype wordCount(QStringView text) {
    qsizetype count = 0;
    bool inWord = false;
    for (QChar c : text) {
        if (c == u' ') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

QString capitalisedIfLower(const QString& text) {
    return TextRewrite::beginsLower(text) ? TextRewrite::upperFirst(text) : text;
}

namespace {

// Length in UTF-16 units of the first code point.
qsizetype firstCodePointLength(QStringView text) {
    if (text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate()) return 2;
    return text.isEmpty() ? 0 : 1;
}

// The text decomposed, stripped of combining marks and case-folded, with each unit of the result
// remembering the code point of the original it came from.
struct Folded {
    QString text;
    QList<qsizetype> origin;    // start of the originating code point
    QList<qsizetype> originEnd; // end of the originating code point
};

Folded fold(const QString& text) {
    Folded out;
    out.text.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype n = firstCodePointLength(QStringView(text).mid(i));
        const QString piece = text.mid(i, n).normalized(QString::NormalizationForm_D);
        QString kept;
        for (qsizetype j = 0; j < piece.size(); j += firstCodePointLength(QStringView(piece).mid(j))) {
            const char32_t cp = TextRewrite::firstCodePoint(QStringView(piece).mid(j));
            if (QChar::category(cp) == QChar::Mark_NonSpacing) continue;
            kept += piece.mid(j, firstCodePointLength(QStringView(piece).mid(j)));
        }
        kept = kept.toCaseFolded();
        for (QChar c : kept) {
            out.text += c;
            out.origin << i;
            out.originEnd << i + n;
        }
        i += n;
    }
    return out;
}

} // namespace

FoundRange findLoosely(const QString& text, const QString& needle) {
    const Folded hay = fold(text);
    const QString want = fold(needle).text;
    if (want.isEmpty()) return {};
    const qsizetype size = hay.text.size();
    for (qsizetype at = hay.text.indexOf(want); at >= 0; at = hay.text.indexOf(want, at + 1)) {
        const qsizetype last = at + want.size() - 1;
        // The match must not begin or end inside the expansion of one original character.
        if (at > 0 && hay.origin[at] == hay.origin[at - 1]) continue;
        if (last + 1 < size && hay.origin[last + 1] == hay.origin[last]) continue;
        const qsizetype start = hay.origin[at];
        qsizetype end = hay.originEnd[last];
        // Marks after the last letter folded to nothing but belong to it.
        const qsizetype nextOrigin = last + 1 < size ? hay.origin[last + 1] : text.size();
        end = std::max(end, nextOrigin);
        return {start, end - start};
    }
    return {};
}

} // namespace talvoren::TextHelpers

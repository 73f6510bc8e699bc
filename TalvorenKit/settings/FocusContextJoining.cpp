/*
 * Decides how dictated text joins the text before the caret: whether a space goes between them,
 * whether the first word drops its capital, and whether the caret already stands behind a given
 * text. The joining methods read textBefore without changing it and keep unknown (no value) apart
 * from empty. They cut strings into grapheme clusters through characters() and judge letters,
 * numbers and blanks by the first code point. spaced() and continued() can run in either order,
 * since lower-casing a word never alters the spacing decision.
 */
#include "settings/FocusContext.h"

#include "settings/TextBlanks.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace talvoren {

namespace {

// What a reader sees as one character: a letter with its accents, an emoji sequence, "\r\n".
QStringList characters(const QString& text, qsizetype max = -1, bool fromEnd = false) {
    // A negative max means no limit; an empty text gives an empty list.
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    if (fromEnd) {
        finder.toEnd();
        qsizetype end = text.size();
        while ((max < 0 || out.size() < max) && finder.toPreviousBoundary() >= 0) {
            // Prepending keeps reading order while walking backwards: "abc" with max 2 takes "c",
            // then "b", and yields b, c.
            out.prepend(text.mid(finder.position(), end - finder.position()));
            end = finder.position();
        }
    } else {
        qsizetype start = 0;
        while ((max < 0 || out.size() < max) && finder.toNextBoundary() >= 0) {
            out << text.mid(start, finder.position() - start);
            start = finder.position();
        }
    }
    return out;
}

QString firstCharacter(const QString& text) {
    const QStringList c = characters(text, 1);
    return c.isEmpty() ? QString() : c.first();
}

QString lastCharacter(const QString& text) {
    const QStringList c = characters(text, 1, true);
    return c.isEmpty() ? QString() : c.first();
}

// A character is judged by its first code point, as the accents that follow it change nothing.
char32_t firstCodePoint(const QString& character) {
    // Zero is no space, letter or number, so the tests below are false for an empty string.
    if (character.isEmpty()) return 0;
    // Half a surrogate pair has no letter category, so letters outside the basic plane must be
    // joined before they are judged.
    if (character.size() > 1 && character.at(0).isHighSurrogate() && character.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(character.at(0), character.at(1));
    return character.at(0).unicode();
}

bool isWhitespace(const QString& character) {
    return QChar::isSpace(firstCodePoint(character));
}

// Letter-like numerals such as the single character for Roman four count as letters, so
// firstWord() keeps them in a word.
bool isLetter(const QString& character) {
    const char32_t c = firstCodePoint(character);
    return QChar::isLetter(c) || QChar::category(c) == QChar::Number_Letter;
}

bool isNumber(const QString& character) {
    return QChar::isNumber(firstCodePoint(character));
}

// Only spaces and tabs: a line break before the caret ends the sentence.
bool endsOpen(const QString& textBefore) {
    // A trailing line break survives this trim and becomes the last character, so "done\n" is
    // closed while "done " is open.
    const QString last = lastCharacter(TextBlanks::trimmedSpacesAndTabs(textBefore));
    return !last.isEmpty() && (isLetter(last) || isNumber(last) || last == QLatin1String(","));
}

// The first run of letters and apostrophes.
QString firstWord(const QString& text) {
    QString word;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        const QString c = text.mid(start, finder.position() - start);
        start = finder.position();
        // Anything before the first word is skipped, so "(The plan" gives "The"; text without
        // letters or apostrophes gives an empty string.
        if (isLetter(c) || c == QLatin1String("'"))
            word += c;
        else if (!word.isEmpty())
            break;
    }
    return word;
}

QSet<QString> setOf(const char16_t* const* items, size_t count) {
    QSet<QString> out;
    for (size_t i = 0; i < count; ++i)
        out.insert(QString::fromUtf16(items[i]));
    return out;
}

} // namespace

// Entries must be lower case, because continued() looks up the lowered word. A capitalised word
// not listed, such as a name, keeps its capital.
const QSet<QString>& FocusContext::sentenceStarters() {
    static const char16_t* const words[] = {
        u"what",   u"why",      u"how",    u"who",   u"when", u"where", u"which", u"whether", u"can",
        u"could",  u"would",    u"should", u"will",  u"is",   u"are",   u"was",   u"were",    u"do",
        u"does",   u"did",      u"have",   u"has",   u"had",  u"the",   u"a",     u"an",      u"and",
        u"but",    u"or",       u"so",     u"if",    u"that", u"this",  u"these", u"those",   u"it",
        u"its",    u"it's",     u"we",     u"you",   u"they", u"he",    u"she",   u"my",      u"our",
        u"your",   u"their",    u"there",  u"here",  u"then", u"also",  u"just",  u"to",      u"for",
        u"in",     u"on",       u"at",     u"of",    u"with", u"about", u"as",    u"because", u"since",
        u"though", u"although", u"please", u"maybe", u"not",  u"all",   u"some",  u"any"};
    static const QSet<QString> set = setOf(words, std::size(words));
    return set;
}

// Straight quotes count as opening ones here and are absent from noSpaceBefore(), so text that
// starts with one is still set apart from a preceding word.
const QSet<QString>& FocusContext::noSpaceAfter() {
    static const char16_t* const chars[] = {u"(",      u"[", u"{", u"\"", u"'", u"\u201C",
                                            u"\u2018", u"/", u"-", u"@",  u"#"};
    static const QSet<QString> set = setOf(chars, std::size(chars));
    return set;
}

const QSet<QString>& FocusContext::noSpaceBefore() {
    static const char16_t* const chars[] = {u",", u".", u";", u":",      u"!",     u"?",
                                            u")", u"]", u"}", u"\u201D", u"\u2019"};
    static const QSet<QString> set = setOf(chars, std::size(chars));
    return set;
}

QString FocusContext::spaced(const QString& text, bool fallbackTrailingSpace) const {
    // With the preceding text unknown, a leading space could be wrong, so only the trailing one is
    // offered, and never doubled.
    if (!textBefore) {
        if (fallbackTrailingSpace && !text.isEmpty() && !isWhitespace(lastCharacter(text)))
            return text + QLatin1Char(' ');
        return text;
    }
    if (textBefore->isEmpty() || text.isEmpty()) return text;
    const QString p = lastCharacter(*textBefore);
    const QString f = firstCharacter(text);
    // After "Hello", "world" becomes " world"; after "(" or before "," the text stays as it is.
    if (isWhitespace(p) || noSpaceAfter().contains(p) || noSpaceBefore().contains(f)) return text;
    return QLatin1Char(' ') + text;
}

QString FocusContext::continued(const QString& text) const {
    if (!textBefore || !endsOpen(*textBefore)) return text;
    const QString word = firstWord(text);
    if (word.isEmpty()) return text;
    // The pronoun and its contractions keep their capital even in mid-sentence.
    if (word == QLatin1String("I") || word.startsWith(QLatin1String("I'"))) return text;
    // An acronym ("API") keeps its capitals.
    if (word == word.toUpper() && characters(word).size() > 1) return text;
    const QString lower = word.toLower();
    if (!sentenceStarters().contains(lower)) return text;
    QString out = text;
    // Nothing before the first word holds a letter, so the first match is that word itself, and
    // later repeats stay untouched.
    out.replace(out.indexOf(word), word.size(), lower);
    return out;
}

bool FocusContext::continuesSentence() const {
    return textBefore && endsOpen(*textBefore);
}

bool FocusContext::caretFollows(const QString& text) const {
    // The tail is capped because a capture keeps only a short stretch before the caret, which a
    // long text could never match whole.
    const QString tail = characters(text.trimmed(), 200, true).join(QString());
    if (tail.isEmpty() || !textBefore) return false;
    // Both sides are trimmed, so a space added after the text does not hide the match.
    return textBefore->trimmed().endsWith(tail);
}

} // namespace talvoren

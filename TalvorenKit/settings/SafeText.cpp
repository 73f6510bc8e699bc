/*
 * Walks UTF-16 text one code point at a time and copies only what is fit to keep. The other
 * functions build on clean for a string: the JSON overload reaches it through cleanValue, name
 * adds the single line and the cut, and word, bounded and snippet refuse text that is too long
 * instead of shortening it. Lengths are measured after cleaning, so dropped characters never count
 * towards a limit.
 */
#include "settings/SafeText.h"

#include "settings/Graphemes.h"

#include <QJsonArray>

#include <algorithm>

namespace talvoren::SafeText {

namespace {

constexpr char32_t blackFlag = 0x1F3F4;
constexpr char32_t cancelTag = 0xE007F;

bool isTag(char32_t c) {
    return c >= 0xE0000 && c <= 0xE007F;
}

// A carriage return counts as a control here, so "a\r\nb" becomes "a\nb".
bool isDropped(char32_t c) {
    const bool control = (c < 0x20 && c != u'\n' && c != u'\t') || (c >= 0x7F && c <= 0x9F);
    const bool direction = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    return control || direction || isTag(c);
}

// Whether a code unit may start something to drop; most texts have none and stay as they are.
bool mayDrop(char16_t unit) {
    // 0xDB40 leads every tag character.
    return isDropped(unit) || unit == 0xDB40;
}

// Needs i < text.size(). Sets length to the units used: 2 for a surrogate pair, otherwise 1. An
// unpaired surrogate comes back as its own value, so the scan always moves forward.
char32_t codePointAt(const QString& text, qsizetype i, qsizetype& length) {
    const char16_t unit = text[i].unicode();
    length = 1;
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        length = 2;
        return QChar::surrogateToUcs4(unit, text[i + 1].unicode());
    }
    return unit;
}

// The end of a flag's tag sequence starting at `i` (tag letters, then the cancel tag), or `i`
// when none starts there.
qsizetype flagTagsEnd(const QString& text, qsizetype i) {
    qsizetype at = i, length = 0;
    int letters = 0;
    while (at < text.size()) {
        const char32_t c = codePointAt(text, at, length);
        // The cancel tag lies inside the isTag range, so it must be tested before the letters. For
        // the flag of England, five letters of two units each and the cancel tag give i + 12; a
        // cancel tag with no letters before it gives i.
        if (c == cancelTag) return letters > 0 ? at + length : i;
        if (!isTag(c) || c < 0xE0020) return i;
        ++letters;
        at += length;
    }
    return i;
}

// Recurses together with the object overload of clean, so nesting of arrays and objects is
// followed to the end. Numbers, booleans and null pass unchanged.
QJsonValue cleanValue(const QJsonValue& value) {
    if (value.isString()) return clean(value.toString());
    if (value.isObject()) return clean(value.toObject());
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = cleanValue(*it);
        return array;
    }
    return value;
}

} // namespace

QString clean(const QString& text) {
    // Returns the implicitly shared string without building a new one. The test may err towards
    // the slow path, since 0xDB40 also leads characters that are kept, such as U+E0100, but it
    // must never miss one that is dropped.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return mayDrop(c.unicode()); })) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0, length = 0; i < text.size(); i += length) {
        const char32_t c = codePointAt(text, i, length);
        if (c == blackFlag) {
            // Without a valid tag sequence, end is just past the flag: the flag is copied alone
            // and the loop then drops the stray tags one by one.
            const qsizetype end = flagTagsEnd(text, i + length);
            out.append(QStringView(text).sliced(i, end - i));
            length = end - i;
        } else if (!isDropped(c)) {
            out.append(QStringView(text).sliced(i, length));
        }
    }
    return out;
}

QJsonObject clean(const QJsonObject& object) {
    QJsonObject out = object;
    for (auto it = out.begin(); it != out.end(); ++it)
        *it = cleanValue(*it);
    return out;
}

// Breaks become spaces before trimming, so leading and trailing ones vanish. Cleaning has already
// removed the other control characters.
QString name(const QString& text, int maxCharacters) {
    QString line = clean(text);
    for (QChar& c : line)
        if (c == u'\n' || c == u'\t') c = u' ';
    return Graphemes::prefix(line.trimmed(), maxCharacters);
}

std::optional<QString> word(const QString& text) {
    // One past the limit shows a word that is too long without counting all of it.
    const QString cut = name(text, maxWordCharacters + 1);
    // With a limit of 100, a longer text arrives as 101 characters, shrinks when cut again and is
    // refused; one of exactly 100 keeps its size and passes.
    if (cut.isEmpty() || Graphemes::prefix(cut, maxWordCharacters).size() < cut.size()) return std::nullopt;
    return cut;
}

// The limit counts user-perceived characters while size() counts UTF-16 units, so the text is
// compared with its own prefix: a shorter prefix means something was cut off. Empty text is
// accepted, unlike in word.
std::optional<QString> bounded(const QString& text, int maxCharacters) {
    const QString cleaned = clean(text);
    if (Graphemes::prefix(cleaned, maxCharacters).size() < cleaned.size()) return std::nullopt;
    return cleaned;
}

std::optional<std::pair<QString, QString>> snippet(const QString& trigger, const QString& expansion) {
    auto cleanTrigger = bounded(trigger, maxWordCharacters);
    auto cleanExpansion = bounded(expansion, maxSnippetCharacters);
    if (!cleanTrigger || !cleanExpansion) return std::nullopt;
    return std::pair{std::move(*cleanTrigger), std::move(*cleanExpansion)};
}

} // namespace talvoren::SafeText

/*
 * Supplies the regular-expression rewriting and the character-level text helpers that the cleanup
 * passes build on. A rule list runs through a chain that holds the current text and a screen of
 * hashed letter groups made from it. The chain asks the screen, then an optional gate pattern, and
 * runs the costly replacement if both let the rule through. A changed text resets the screen, so
 * each rule is judged by what the rules before it left. The helpers split text into the characters
 * a reader sees and measure edit distance on them.
 */
#include "cleanup/TextRewrite.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace talvoren::TextRewrite {

namespace {

QRegularExpression::PatternOptions optionsFor(Case sensitivity) {
    // With Unicode properties, \w, \b and \s cover all scripts; without them, an accented letter
    // would count as the end of a word.
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (sensitivity == Case::insensitive) options |= QRegularExpression::CaseInsensitiveOption;
    return options;
}

// Text below U+0300 holds no combining marks or surrogates, so each code unit is one character there
// (a CR LF pair aside, which the transforms never count).
bool isSimple(QStringView text) {
    for (QChar c : text)
        if (c.unicode() >= 0x300) return false;
    return true;
}

} // namespace

// For patterns written in the code: one that does not compile ends the process through qFatal. A
// pattern that may be invalid belongs in built, which returns no value instead.
QRegularExpression fixed(QStringView pattern, Case sensitivity) {
    QRegularExpression re(pattern.toString(), optionsFor(sensitivity));
    if (!re.isValid())
        qFatal("Text pattern does not compile: %s (%s)", qPrintable(pattern.toString()),
               qPrintable(re.errorString()));
    re.optimize();
    return re;
}

std::optional<QRegularExpression> built(const QString& pattern, Case sensitivity) {
    QRegularExpression re(pattern, optionsFor(sensitivity));
    if (!re.isValid()) return std::nullopt;
    re.optimize();
    return re;
}

QString expand(const QRegularExpressionMatch& match, QStringView tmpl) {
    QString out;
    out.reserve(tmpl.size() + 16);
    for (qsizetype i = 0; i < tmpl.size(); ++i) {
        const QChar c = tmpl[i];
        // Group numbers have one digit, so "$12" means group 1 followed by "2". A number beyond
        // the last captured group adds nothing, and a "$" without a digit from 1 to 9 is copied.
        // With "a" captured, "$1n " gives "an ".
        if (c == u'$' && i + 1 < tmpl.size() && tmpl[i + 1] >= u'1' && tmpl[i + 1] <= u'9') {
            const int group = tmpl[i + 1].unicode() - u'0';
            if (group <= match.lastCapturedIndex()) out += match.capturedView(group);
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

QStringList matches(const QString& text, const QRegularExpression& re) {
    QStringList out;
    for (auto it = re.globalMatch(text); it.hasNext();)
        out << it.next().captured(0);
    return out;
}

QStringList matches(const QString& text, const QString& pattern) {
    const std::optional<QRegularExpression> re = built(pattern, Case::sensitive);
    return re ? matches(text, *re) : QStringList();
}

// The handler sees the matches from left to right and returns no value to leave one as it is; an
// empty string deletes it. Positions refer to the original text, and "copied" marks how much of it
// is already in the output. Without a replacement the same string is returned, sharing its buffer,
// which RuleChain::update uses to notice that nothing changed.
QString replaceEach(const QString& text, const QRegularExpression& re, const Handler& handler) {
    auto it = re.globalMatch(text);
    if (!it.hasNext()) return text;
    QString out;
    qsizetype copied = 0;
    bool changed = false;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        std::optional<QString> replacement = handler(match);
        if (!replacement) continue;
        out.reserve(text.size() + 16);
        out += QStringView(text).mid(copied, match.capturedStart() - copied);
        out += *replacement;
        copied = match.capturedEnd();
        changed = true;
    }
    if (!changed) return text;
    out += QStringView(text).mid(copied);
    return out;
}

QString replaceAll(const QString& text, const QRegularExpression& re, QStringView tmpl) {
    return replaceEach(text, re, [tmpl](const QRegularExpressionMatch& m) { return expand(m, tmpl); });
}

Rule rule(QStringView pattern, QStringView replacement, Case sensitivity, QStringList needs) {
    return {fixed(pattern, sensitivity), replacement.toString(), std::move(needs), std::nullopt};
}

namespace {

// Qt folds case one table lookup per character; dictated text is mostly ASCII, which folds by itself.
QString folded(const QString& text) {
    QString out(text.size(), Qt::Uninitialized);
    QChar* to = out.data();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // One character outside ASCII drops the partly filled buffer and has Qt fold the whole
        // text.
        if (u >= 0x80) return text.toCaseFolded();
        *to++ = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
    }
    return out;
}

quint32 mix(quint32 h) {
    // Leaves 16 bits, so the result is below 65536, exactly the number of bits in an array of 1024
    // words of 64. A wider result would index past its end.
    return (h ^ (h >> 16)) & 0xFFFFu;
}

quint32 hashThree(const char16_t* u) {
    return mix((quint32(u[0]) * 0x9E3779B1u) ^ (quint32(u[1]) * 0x85EBCA77u) ^ (quint32(u[2]) * 0xC2B2AE3Du));
}

quint32 hashFour(const char16_t* u) {
    return mix((quint32(u[0]) * 0x9E3779B1u) ^ (quint32(u[1]) * 0x85EBCA77u) ^ (quint32(u[2]) * 0xC2B2AE3Du) ^
               (quint32(u[3]) * 0x27D4EB2Fu));
}

void set(std::array<quint64, 1024>& bits, quint32 bit) {
    // The upper part picks the word and the low six bits the place in it: 130 is bit 2 of word 2.
    bits[bit >> 6] |= quint64(1) << (bit & 63);
}
bool has(const std::array<quint64, 1024>& bits, quint32 bit) {
    return bits[bit >> 6] & (quint64(1) << (bit & 63));
}

} // namespace

void WordScreen::reset(const QString& text) {
    // Just marks the tables as stale. They are built on the first question, so a text that no rule
    // with needed words looks at costs no hashing.
    m_text = text;
    m_built = false;
}

void WordScreen::build() const {
    m_built = true;
    m_folded = folded(m_text);
    m_threes.fill(0);
    m_fours.fill(0);
    const char16_t* u = reinterpret_cast<const char16_t*>(m_folded.constData());
    const qsizetype n = m_folded.size();
    // Records each group of three neighbouring code units and each group of four. The last three
    // units start no group of four, hence the inner test.
    for (qsizetype i = 0; i + 2 < n; ++i) {
        set(m_threes, hashThree(u + i));
        if (i + 3 < n) set(m_fours, hashFour(u + i));
    }
}

// False is certain, true is a maybe: hashes can collide, and the groups of a longer word may lie
// apart in the text. "damned" passes if "damn", "amne" and "mned" are all recorded. The word is
// not folded here, so it must be in folded form already. Words under three units are searched for
// directly.
bool WordScreen::mayContain(const QString& word) const {
    if (!m_built) build();
    const char16_t* u = reinterpret_cast<const char16_t*>(word.constData());
    if (word.size() < 3) return m_folded.contains(word);
    if (word.size() == 3) return has(m_threes, hashThree(u));
    for (qsizetype i = 0; i + 3 < word.size(); ++i)
        if (!has(m_fours, hashFour(u + i))) return false;
    return true;
}

bool WordScreen::mayContainAny(const QStringList& words) const {
    for (const QString& word : words)
        if (mayContain(word)) return true;
    return false;
}

Rule gated(Rule r, QStringView gate, Case sensitivity) {
    r.gate = fixed(gate, sensitivity);
    return r;
}

bool RuleChain::admits(const Rule& rule) const {
    // The cheap screen goes before the gate pattern. The test for an empty list is needed because
    // mayContainAny answers false for one, which would shut out rules without needed words.
    if (!rule.needs.isEmpty() && !m_screen.mayContainAny(rule.needs)) return false;
    return !rule.gate || rule.gate->match(m_text).hasMatch();
}

void RuleChain::apply(const Rule& rule) {
    if (admits(rule)) update(replaceAll(m_text, rule.pattern, rule.replacement));
}

void RuleChain::apply(const std::vector<Rule>& rules) {
    for (const Rule& r : rules)
        apply(r);
}

void RuleChain::update(QString next) {
    // An unchanged text comes back as the same string; literals have no shared block to compare, so the
    // buffers are compared instead.
    if (next.constData() == m_text.constData() && next.size() == m_text.size()) return;
    // The screen must follow the text, or later rules would be judged by words that are gone and
    // miss those a replacement brought in.
    m_text = std::move(next);
    m_screen.reset(m_text);
}

QString applyRules(const std::vector<Rule>& rules, const QString& text) {
    RuleChain chain(text);
    chain.apply(rules);
    return chain.text();
}

// The views point into the caller's text, which must outlive them. An accent written as a separate
// mark stays in one view with its letter.
QList<QStringView> characters(QStringView text) {
    QList<QStringView> out;
    out.reserve(text.size());
    if (isSimple(text)) {
        for (qsizetype i = 0; i < text.size(); ++i)
            out.append(text.mid(i, 1));
        return out;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

qsizetype characterCount(QStringView text) {
    if (isSimple(text)) return text.size();
    return characters(text).size();
}

namespace {

// Keeps a single row of the usual table. Before step i, row[j] is the distance between the first i
// - 1 items of x and the first j of y; "diagonal" saves the value at j - 1 before it was
// overwritten. "jura" against "jira" gives 1.
template <typename Sequence> int levenshtein(const Sequence& x, const Sequence& y) {
    if (x.isEmpty()) return int(y.size());
    if (y.isEmpty()) return int(x.size());
    std::vector<int> row(size_t(y.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= y.size(); ++j) {
            const int above = row[size_t(j)];
            const int cost = x[i - 1] == y[j - 1] ? 0 : 1;
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row.back();
}

} // namespace

int editDistance(QStringView a, QStringView b) {
    if (isSimple(a) && isSimple(b)) return levenshtein(a, b);
    // If either text needs splitting, both are split, as the template compares two sequences of
    // one type. A letter with a separate accent then costs one edit, not two.
    return levenshtein(characters(a), characters(b));
}

// Empty text gives 0, and half a surrogate pair is returned as it is.
char32_t firstCodePoint(QStringView text) {
    if (text.isEmpty()) return 0;
    if (text[0].isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].unicode();
}

bool beginsUpper(QStringView text) {
    return !text.isEmpty() && QChar::isUpper(firstCodePoint(text));
}

bool beginsLower(QStringView text) {
    return !text.isEmpty() && QChar::isLower(firstCodePoint(text));
}

QString upperFirst(const QString& text) {
    if (text.isEmpty()) return text;
    const char32_t first = firstCodePoint(text);
    const qsizetype width = first > 0xFFFF ? 2 : 1;
    // The capital can be longer than the letter it replaces, as "ß" becomes "SS", so the rest is
    // cut by the width of the original.
    return QString::fromUcs4(&first, 1).toUpper() + text.mid(width);
}

} // namespace talvoren::TextRewrite

#include "cleanup/VocabularyFix.h"

#include "cleanup/TextRewrite.h"

#include <QSet>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace talvoren::VocabularyFix {

namespace {

// Never part of a repaired run of two or three words.
const QSet<QString>& glue() {
    static const QSet<QString> words{"the",  "a",  "an",  "so",  "to",   "and", "or",   "of",   "in",
                                     "on",   "at", "is",  "it",  "we",   "i",   "you",  "he",   "she",
                                     "they", "my", "our", "for", "with", "but", "then", "that", "this"};
    return words;
}

// Real words that sound like many terms; never repaired on their own.
const QSet<QString>& common() {
    static const QSet<QString> words{
        "postpone", "prepare",   "present", "people",  "problem", "process",  "person",   "general",
        "between",  "station",   "student", "started", "control", "content",  "contact",  "sister",
        "brother",  "district",  "project", "product", "picture", "possible", "position", "standard",
        "strategy", "structure", "kitchen", "cabinet", "carpet",  "basket",   "blanket",  "bottle",
        "freshly",  "flower",    "follow",  "bangle",  "angular", "regular",  "property"};
    return words;
}

using Skeleton = std::u32string;

bool isVowel(char32_t c) {
    return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u';
}

// The lower-cased letters of a text, with "0" read as "zero", as code points of the composed text: a
// combining mark that does not compose with its letter is not a letter and is dropped, as punctuation
// and the other digits are.
Skeleton letterCodes(QStringView text) {
    Skeleton letters;
    letters.reserve(size_t(text.size()) + 4);
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u == u'0')
                letters += U"zero";
            else if (u >= u'a' && u <= u'z')
                letters += char32_t(u);
            else if (u >= u'A' && u <= u'Z')
                letters += char32_t(u - u'A' + u'a');
        }
        return letters;
    }
    const QString lower = text.toString().toLower().normalized(QString::NormalizationForm_C);
    for (const char32_t c : lower.toUcs4()) {
        if (c == U'0')
            letters += U"zero";
        else if (QChar::isLetter(c))
            letters += c;
    }
    return letters;
}

// Writes the skeleton of lower-cased letters into `out`. "ph" to "f", "ck" to "k", "qu" to "kw", "c" and
// "q" to "k", "z" to "s", "x" to "ks", and "w", "h" and "y" dropped, in one pass: none of these produces
// letters an earlier one would rewrite, and the "w" of "kw" is dropped again. Then a vowel is kept (as
// "a") only in first place, and a consonant equal to the last one kept is dropped.
void skeletonFromLetters(const Skeleton& letters, Skeleton& out) {
    out.clear();
    bool first = true;
    const auto sound = [&](char32_t c) {
        if (isVowel(c)) {
            if (first) out += U'a';
        } else if (out.empty() || out.back() != c) {
            out += c;
        }
        first = false;
    };
    for (size_t i = 0; i < letters.size(); ++i) {
        const char32_t c = letters[i];
        const char32_t next = i + 1 < letters.size() ? letters[i + 1] : 0;
        switch (c) {
        case U'p':
            sound(next == U'h' ? U'f' : U'p');
            if (next == U'h') ++i;
            break;
        case U'c':
            sound(U'k');
            if (next == U'k') ++i;
            break;
        case U'q':
            sound(U'k');
            if (next == U'u') ++i;
            break;
        case U'z':
            sound(U's');
            break;
        case U'x':
            sound(U'k');
            sound(U's');
            break;
        case U'w':
        case U'h':
        case U'y':
            break;
        default:
            sound(c);
        }
    }
}

Skeleton skeletonOf(QStringView text) {
    Skeleton out;
    skeletonFromLetters(letterCodes(text), out);
    return out;
}

// Skeletons are a handful of characters: the rows live on the stack.
int skeletonDistance(const Skeleton& a, const Skeleton& b) {
    if (a.empty()) return int(b.size());
    if (b.empty()) return int(a.size());
    constexpr size_t stackRow = 64;
    int small[stackRow];
    std::vector<int> large;
    int* row = small;
    if (b.size() + 1 > stackRow) {
        large.resize(b.size() + 1);
        row = large.data();
    }
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = int(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool isLetterOrDigit(QStringView character) {
    return QChar::isLetterOrNumber(TextRewrite::firstCodePoint(character));
}

struct Word {
    QString text;
    QString lower;          // of the form
    Skeleton letters;       // of the form, as the skeleton reads them
    qsizetype leading = 0;  // code units before the first letter or digit
    qsizetype trailing = 0; // code units after the last letter or digit
    bool endsInPunctuation = false;
    bool isGlue = false;
};

Word analyse(const QString& text) {
    Word w{text, {}, {}, 0, 0, false, false};
    qsizetype firstKept = -1;
    qsizetype lastKeptEnd = -1;
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        // Plain words are most of a dictation: one character per code unit, lower-cased in place.
        w.lower.reserve(text.size());
        for (qsizetype k = 0; k < text.size(); ++k) {
            const char16_t u = text[k].unicode();
            const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
            if (!letter && !(u >= u'0' && u <= u'9')) continue;
            w.lower += QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
            if (firstKept < 0) firstKept = k;
            lastKeptEnd = k + 1;
        }
        w.letters = letterCodes(w.lower);
        w.endsInPunctuation = !text.isEmpty() && lastKeptEnd != text.size();
    } else {
        QString form; // letters and digits only
        const QList<QStringView> chars = TextRewrite::characters(text);
        qsizetype position = 0;
        for (QStringView c : chars) {
            if (isLetterOrDigit(c)) {
                form += c;
                if (firstKept < 0) firstKept = position;
                lastKeptEnd = position + c.size();
            }
            position += c.size();
        }
        w.lower = form.toLower();
        w.letters = letterCodes(form);
        w.endsInPunctuation = !chars.isEmpty() && !isLetterOrDigit(chars.last());
    }
    w.isGlue = glue().contains(w.lower);
    w.leading = firstKept < 0 ? text.size() : firstKept;
    w.trailing = lastKeptEnd < 0 ? text.size() : text.size() - lastKeptEnd;
    return w;
}

struct Entry {
    QString term;
    QString lower;
    Skeleton skeleton;
    int tolerance;
};

struct Hit {
    const Entry* entry;
    int distance;
};

class Matcher {
public:
    Matcher(const std::vector<Entry>& entries, const QSet<QString>& terms)
        : m_entries(entries), m_terms(terms) {}

    // The first entry the run sounds like, as the repair takes it.
    std::optional<Hit> first(const std::vector<Word>& words, size_t from, size_t count) const {
        return search(words, from, count, false);
    }

    // The closest entry the run sounds like; a single word already spelled as a term counts as exact.
    std::optional<Hit> closest(const std::vector<Word>& words, size_t from, size_t count) const {
        if (count == 1 && m_terms.contains(words[from].lower)) return Hit{nullptr, 0};
        return search(words, from, count, true);
    }

private:
    std::optional<Hit> search(const std::vector<Word>& words, size_t from, size_t count, bool closest) const {
        // Lower-casing and letter filtering work character by character, so a run's letters are those of
        // its words put together.
        m_letters.clear();
        for (size_t k = from; k < from + count; ++k)
            m_letters += words[k].letters;
        skeletonFromLetters(m_letters, m_sound);
        if (m_sound.size() < 3) return std::nullopt;
        const QString& lower = words[from].lower; // read for single words only

        std::optional<Hit> best;
        for (const Entry& e : m_entries) {
            if (count == 1 && lower == e.lower) return std::nullopt;
            if (m_sound.front() != e.skeleton.front()) continue;
            const auto lengthGap = qAbs(qsizetype(m_sound.size()) - qsizetype(e.skeleton.size()));
            if (lengthGap > e.tolerance) continue;
            const int d = skeletonDistance(m_sound, e.skeleton);
            if (d > e.tolerance) continue;
            if (count == 1 && common().contains(lower)) continue;
            if (!closest) return Hit{&e, d};
            if (!best || d < best->distance) best = Hit{&e, d};
        }
        return best;
    }

    mutable Skeleton m_letters;
    mutable Skeleton m_sound;
    const std::vector<Entry>& m_entries;
    const QSet<QString>& m_terms;
};

} // namespace

QString skeleton(const QString& text) {
    const Skeleton sound = skeletonOf(text);
    return QString::fromUcs4(sound.data(), qsizetype(sound.size()));
}

int distance(const QString& a, const QString& b) {
    return TextRewrite::editDistance(a, b);
}

QString apply(const QString& text, const QStringList& vocabulary) {
    static const QRegularExpression lineSpace =
        TextRewrite::fixed(uR"(^[^\S\n\r]+|[^\S\n\r]+$)", TextRewrite::Case::sensitive);
    static const QRegularExpression anySpace = TextRewrite::fixed(uR"(\s)", TextRewrite::Case::sensitive);

    QStringList kept;
    QSet<QString> terms;
    for (const QString& entry : vocabulary) {
        const QString term = TextRewrite::replaceAll(entry, lineSpace, u"");
        if (TextRewrite::characterCount(term) < 4 || term.contains(anySpace)) continue;
        kept << term;
        terms.insert(term.toLower());
    }
    if (kept.isEmpty() || text.isEmpty()) return text;

    std::vector<Entry> entries;
    for (const QString& term : kept) {
        Skeleton sound = skeletonOf(term);
        if (sound.size() < 3) continue;
        const int tolerance = sound.size() > 6 ? 2 : sound.size() >= 4 ? 1 : 0;
        entries.push_back({term, term.toLower(), std::move(sound), tolerance});
    }
    const Matcher matcher(entries, terms);

    // Split at every single space: empty words keep runs of spaces when the words are joined again.
    const QStringList pieces = text.split(u' ');
    std::vector<Word> words;
    words.reserve(size_t(pieces.size()));
    for (const QString& piece : pieces)
        words.push_back(analyse(piece));

    QStringList out;
    size_t i = 0;
    while (i < words.size()) {
        if (terms.contains(words[i].lower)) {
            out << words[i].text;
            ++i;
            continue;
        }
        bool repaired = false;
        for (size_t n = 3; n >= 1 && !repaired; --n) {
            if (i + n > words.size()) continue;
            if (n > 1) {
                bool refused = false;
                for (size_t k = i; k < i + n && !refused; ++k)
                    refused = (k + 1 < i + n && words[k].endsInPunctuation) || words[k].isGlue;
                if (refused) continue;
            }
            const std::optional<Hit> hit = matcher.first(words, i, n);
            if (!hit) continue;
            if (n > 1) {
                // A run takes in a neighbouring word only when the term needs it: if the run matches just as
                // well without its first or last word, that word was said on its own and must stay.
                const auto asGood = [&](size_t from) {
                    const std::optional<Hit> shorter = matcher.closest(words, from, n - 1);
                    return shorter && shorter->distance <= hit->distance;
                };
                if (!words[i + n - 1].text.isEmpty() && asGood(i)) continue;
                if (!words[i].text.isEmpty() && asGood(i + 1)) continue;
            }
            const Word& first = words[i];
            const Word& last = words[i + n - 1];
            out << first.text.left(first.leading) + hit->entry->term + last.text.right(last.trailing);
            i += n;
            repaired = true;
        }
        if (!repaired) {
            out << words[i].text;
            ++i;
        }
    }
    return out.join(u' ');
}

} // namespace talvoren::VocabularyFix

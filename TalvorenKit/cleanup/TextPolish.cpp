/*
 * Finishes a dictated text by sending one string through a fixed chain of rewrites: cut-off words,
 * repeats, swearing, dictionary terms, grammar, spacing, then lists, e-mail and script
 * punctuation. Each pass works on what the one before it left, and some depend on that, such as
 * the spacing pass that closes the gaps of deleted words. Swearing, grammar and spacing work from
 * regular-expression rules built on first use and kept in function-local statics, which C++
 * initialises once even when threads race. Repeats and dictionary terms are found by hand-written
 * scans over the words.
 */
#include "cleanup/TextPolish.h"

#include "cleanup/CodeTerms.h"
#include "cleanup/EmailFormat.h"
#include "cleanup/ListFormat.h"
#include "cleanup/SpokenEnglish.h"
#include "cleanup/TextRewrite.h"
#include "settings/TextBlanks.h"
#include "speech/Indic.h"

#include <QHash>
#include <QSet>

#include <array>
#include <vector>

namespace talvoren::TextPolish {

namespace {

using TextRewrite::Case;

using TextRewrite::applyRules;
using TextRewrite::Rule;
using TextRewrite::rule;

bool isWordChar(char32_t c) {
    return QChar::isLetterOrNumber(c);
}

// --- Repeats

const QSet<QString>& keepDoubled() {
    // Entries are compared with the keys of repeatKey, so they must be lower case and free of
    // punctuation other than an apostrophe. The exemption covers single words: "had had" stays,
    // but four "very" in a row match as a two-word phrase and come down to two.
    static const QSet<QString> words{"had", "that", "very",   "bye", "so",    "ha",   "haha", "knock",
                                     "no",  "yeah", "really", "far", "again", "more", "many", "go"};
    return words;
}

// Reduces a word to what counts when two are compared: "Plan," and "plan" both give "plan".
// Apostrophes stay, which keeps "we're" apart from "were". A token of pure punctuation gives an
// empty key.
QString repeatKey(QStringView word) {
    QString key;
    key.reserve(word.size());
    const bool ascii = std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        for (const QChar c : word) {
            const char16_t u = c.unicode();
            if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'\'')
                key += c;
            else if (u >= u'A' && u <= u'Z')
                key += QChar(char16_t(u + 32));
        }
        return key;
    }
    // Combining marks are kept because many scripts write vowels as marks; without them different
    // words would get the same key.
    for (const QChar c : word.toString().toLower())
        if (c.isLetterOrNumber() || c.isMark() || c == u'\'' || c == u'\u2019') key += c;
    return key;
}

// Length in code units of the trailing run of characters that are neither letters nor digits.
qsizetype trailingRun(QStringView word) {
    const QList<QStringView> chars = TextRewrite::characters(word);
    qsizetype length = 0;
    // Walks back by whole characters and tests each by its first code point, so an accent or vowel
    // sign goes with its letter. "plan?!" gives 2, and a token without letters or digits gives its
    // full length.
    for (auto it = chars.crbegin(); it != chars.crend(); ++it) {
        if (isWordChar(TextRewrite::firstCodePoint(*it))) break;
        length += it->size();
    }
    return length;
}

bool endsSentence(QStringView word) {
    return word.endsWith(u'.') || word.endsWith(u'!') || word.endsWith(u'?');
}

// One repeat found and merged: true. The search order (longest phrase first, from the left) decides
// which of overlapping repeats is taken, so the caller restarts it after every merge.
bool mergeFirstRepeat(QStringList& words, QStringList& keys) {
    // In "what it is is a mess" both verbs belong, so a doubled "is" stays after one of these
    // words and is merged elsewhere.
    static const QSet<QString> isCompanions{"it", "what", "thing", "problem", "point", "question"};
    const qsizetype count = words.size();
    for (qsizetype n = 4; n >= 1; --n) {
        // The bound keeps both copies inside the list. With three words, n = 4, 3 and 2 find no
        // start, and n = 1 tries i = 0 and 1.
        for (qsizetype i = 0; i + 2 * n <= count; ++i) {
            bool equal = true;
            for (qsizetype j = 0; j < n && equal; ++j)
                equal = keys[i + j] == keys[i + n + j];
            if (!equal) continue;
            // A sentence end at the join keeps both copies, as in "Stop. Stop." A sentence end
            // inside the phrase does not block the merge.
            if (endsSentence(words[i + n - 1])) continue;
            // Two lone dashes both have an empty key and would compare equal, so a phrase holding
            // such a token is passed over.
            bool emptyKey = false;
            for (qsizetype j = 0; j < n; ++j)
                emptyKey = emptyKey || keys[i + j].isEmpty();
            if (emptyKey) continue;
            if (n == 1 && keepDoubled().contains(keys[i])) continue;
            if (n == 1 && keys[i] == u"is" && i > 0 && isCompanions.contains(keys[i - 1])) continue;

            QString& last = words[i + n - 1];
            const QString& repeated = words[i + 2 * n - 1];
            last.chop(trailingRun(last));
            last += QStringView(repeated).right(trailingRun(repeated));
            // Both lists must stay in step index by index, so the key is rebuilt for the changed
            // word and the same range is removed from each. The edit comes before the removal
            // because "last" and "repeated" refer into the list.
            keys[i + n - 1] = repeatKey(last);
            words.remove(i + n, n);
            keys.remove(i + n, n);
            return true;
        }
    }
    return false;
}

// --- Profanity

const std::vector<Rule>& cleanRules() {
    // The rules run from top to bottom, each on the result of the one before, so a longer form
    // must stand above a word it contains. With the last word of "god damn" handled first, "god"
    // would be left behind.
    static const std::vector<Rule> rules = [] {
        struct Row {
            const char16_t* pattern;
            const char16_t* replacement;
            // The pattern is tried when at least one of these occurs in the text, so whatever the
            // pattern can match must contain one of them, in lower case. Where a space may split a
            // compound, the entry is one half of it; the joined form would miss the split
            // spelling.
            QStringList needs;
        };
        const Row table[] = {
            // Phrases first, so the words inside them are not removed on their own.
            {uR"(\b(what|where|who|how|why)\s+the\s+(?:fuck|fucking|hell)\b)", u"$1", {"fuck", "hell"}},
            {uR"(\bthe\s+fuck\b)", u"", {"fuck"}},
            {uR"(\b(?:fuck|screw)\s+(?:it|this|that)\b[,.]?\s*)", u"", {"fuck", "screw"}},
            {uR"(\bfuck(?:ed)?\s+up\b)", u"messed up", {"fuck"}},
            {uR"(\b(?:oh|aw)\s+(?:shit|fuck)\b)", u"oh no", {"shit", "fuck"}},
            {uR"(\bholy\s+(?:shit|fuck)\b)", u"wow", {"holy"}},
            {uR"(\bpiece\s+of\s+shit\b)", u"mess", {"shit"}},
            {uR"(\bbull\s?shit\b)", u"nonsense", {"bull"}},
            {uR"(\bmother\s?fuck(?:er|ers|ing)?\b)", u"", {"mother"}},
            {uR"(\bfuck(?:ing|in'?|ed|s)?\b)", u"", {"fuck"}},
            {uR"(\bgod\s?damn(?:ed|it)?\b)", u"", {"damn"}},
            {uR"(\bdamn(?:ed|it)?\b)", u"", {"damn"}},
            {uR"(\bshitty\b)", u"bad", {"shitty"}},
            {uR"(\bshit\b)", u"stuff", {"shit"}},
            {uR"(\b(?:asshole|arsehole|dickhead|bastard|bitch|cunt|jackass|douchebag)s?\b)",
             u"jerk",
             {"asshole", "arsehole", "dickhead", "bastard", "bitch", "cunt", "jackass", "douchebag"}},
            {uR"(\b(?:chutiy[ae]|chutia|gandu)\b)", u"idiot", {"chuti", "gandu"}},
            {uR"(\bharami\b)", u"jerk", {"harami"}},
            {uR"(\b(?:b[eh]+nchod|bhencho|madarchod|bhosdi(?:ke|wale)?|bhosdike|randi|lund|la[uv]?da|lawda|gaand)\b)",
             u"",
             {"nchod", "bhencho", "madarchod", "bhosdi", "randi", "lund", "lada", "lauda", "lavda", "lawda",
              "gaand"}},
            {uR"(\bwtf\b)", u"", {"wtf"}},
            {uR"(\b\w\*{2,}\w*)", u"", {"**"}},
        };
        std::vector<Rule> out;
        for (const Row& row : table)
            out.push_back(rule(row.pattern, row.replacement, Case::insensitive, row.needs));
        return out;
    }();
    return rules;
}

// --- Dictionary snapping

bool isLetterWord(const QString& term) {
    // A space, digit or hyphen makes the answer false, and so does an empty term.
    const QList<QStringView> chars = TextRewrite::characters(term);
    for (QStringView c : chars)
        if (!QChar::isLetter(TextRewrite::firstCodePoint(c))) return false;
    return !chars.isEmpty();
}

char32_t codePointAt(const QString& text, qsizetype index) {
    if (index < 0 || index >= text.size()) return u' ';
    return TextRewrite::firstCodePoint(QStringView(text).mid(index));
}

// Words inside file names, addresses and web names are left as they are.
bool insideName(const QString& text, qsizetype start, qsizetype end) {
    // In "report.pdf" the first word is caught by the dot with a letter after it and the second by
    // the dot before it, while "report. Then" passes because a space follows the dot. A hyphen
    // counts on the left side alone: in "well-known" it protects "known" but not "well".
    const QChar before = start > 0 ? text[start - 1] : QChar(u' ');
    const QChar after = end < text.size() ? text[end] : QChar(u' ');
    if (QStringView(u"@./_-").contains(before)) return true;
    if (QStringView(u"@/_").contains(after)) return true;
    return after == u'.' && QChar::isLetter(codePointAt(text, end + 1));
}

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A word character as the \w of the patterns: a letter or digit of any script, or an underscore. The
// ends of the text count as spaces.
bool isWordCodePoint(char32_t c) {
    return c == U'_' || QChar::isLetterOrNumber(c);
}

char32_t codePointBefore(const QString& text, qsizetype index) {
    if (index <= 0) return U' ';
    // Joins a surrogate pair, so that a letter outside the basic plane is recognised as one; half
    // a pair would not count as a letter.
    if (text[index - 1].isLowSurrogate() && index >= 2 && text[index - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[index - 2], text[index - 1]);
    return text[index - 1].unicode();
}

// A usable dictionary term with the forms needed for comparing, worked out once per call instead
// of once per word. The length counts characters, which for an ASCII word from the text is the
// same as its code units.
struct DictionaryEntry {
    QString term;
    QString lower;
    QString code;
    qsizetype length;
};

// --- Grammar

QString capitaliseSentences(const QString& text) {
    static const QRegularExpression sentence = TextRewrite::fixed(uR"(([.!?])\s+([a-z]))", Case::sensitive);
    // Lower case like the tail they are compared with, and without the final full stop, because
    // the match begins at that stop. The space in " vs" stops longer words with this ending from
    // counting. An entry longer than five characters would not fit the tail.
    static const std::array<QStringView, 6> abbreviations{u"a.m", u"p.m", u"e.g", u"i.e", u"etc", u" vs"};
    QString out = text;
    auto it = sentence.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype start = m.capturedStart();
        // Looking at no more than 20 code units keeps the split into characters short. In "at 5
        // p.m. and" the match starts at the second stop, the tail is "5 p.m", and "and" keeps its
        // small letter.
        const qsizetype window = std::min<qsizetype>(start, 20);
        const QList<QStringView> before =
            TextRewrite::characters(QStringView(text).mid(start - window, window));
        QString tail;
        for (qsizetype k = std::max<qsizetype>(0, before.size() - 5); k < before.size(); ++k)
            tail += before[k];
        tail = tail.toLower();
        bool abbreviation = false;
        for (QStringView a : abbreviations)
            abbreviation = abbreviation || tail.endsWith(a);
        // Positions found in "text" are used in "out". This holds because a small ASCII letter and
        // its capital take one code unit each, so nothing shifts.
        if (!abbreviation) out[m.capturedStart(2)] = out[m.capturedStart(2)].toUpper();
    }
    return out;
}

} // namespace

QString apply(const QString& input, const Options& options) {
    // "I- I think", "th- the plan": a word start cut off before the whole word.
    static const QRegularExpression stutter =
        TextRewrite::fixed(uR"(\b([A-Za-z]{1,4})-\s+(?=\1))", Case::insensitive);

    QString text = CodeTerms::apply(input);
    // Must come before removeRepeats, which would see "th" and "the" as different words and keep
    // both. The hyphen test saves the pattern search for texts that cannot match.
    if (text.contains(u'-')) text = TextRewrite::replaceAll(text, stutter, u"");
    text = removeRepeats(text);
    text = filterProfanity(text, options.profanity);
    // Snapping and grammar would rewrite a translation's words as if they were the speaker's English.
    if (!options.translating) {
        text = snapToDictionary(text, options.dictionary);
        if (options.grammar) text = grammarBasics(text, options.tone);
    }
    // Comes after the passes that delete words: "it was damn, well" has become "it was , well" by
    // now, and this turns it into "it was, well".
    text = tidy(text);
    if (options.lists) text = ListFormat::apply(text, options.bullet, options.tone != Tone::veryCasual);
    if (options.email) text = EmailFormat::apply(text);
    return Indic::punctuate(text, std::nullopt);
}

QString removeRepeats(const QString& text) {
    // The split is at spaces alone, so a line break stays inside its token and the words on both
    // sides of it count as one. Runs of spaces come out as a single space.
    QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    QStringList keys;
    keys.reserve(words.size());
    for (const QString& w : words)
        keys.append(repeatKey(w));
    // Each merge removes at least one word, so the loop ends. Starting again lets a merged result
    // merge once more: "the the the" becomes "the the", then "the".
    while (mergeFirstRepeat(words, keys)) {
    }
    return words.join(u' ');
}

QString filterProfanity(const QString& text, ProfanityMode mode) {
    switch (mode) {
    case ProfanityMode::keep:
        return text;
    case ProfanityMode::mask: {
        static const QRegularExpression swearing = TextRewrite::fixed(
            uR"(\b(?:mother\s?fuck\w*|fuck\w*|bull\s?shit|shit\w*|god\s?damn\w*|damn\w*|asshole\w*|arsehole\w*|dickhead\w*|bastard\w*|bitch\w*|cunt\w*|chutiy\w*|chutia|gandu|b[eh]+nchod|bhencho|madarchod|bhosdi\w*|wtf)\b)",
            Case::insensitive);
        // Keeps the first character in its own case and puts a star for each further one, a space
        // inside a phrase included: "Damned" gives "D*****" and "wtf" gives "w**".
        return TextRewrite::replaceEach(text, swearing, [](const QRegularExpressionMatch& m) {
            const QList<QStringView> chars = TextRewrite::characters(m.capturedView(0));
            const qsizetype stars = std::max<qsizetype>(2, chars.size() - 1);
            return std::optional<QString>(chars.first().toString() + QString(stars, u'*'));
        });
    }
    case ProfanityMode::cleanUp:
        break;
    }
    static const QRegularExpression leading = TextRewrite::fixed(uR"(^\s*[,.]?\s*)", Case::sensitive);
    // Removing the first word can leave its comma in front and a small letter at the start. "Damn,
    // we lost" becomes ", we lost", then "we lost", and gets its capital back as "We lost"; a text
    // that began with a small letter keeps it.
    QString out = applyRules(cleanRules(), text);
    out = TextRewrite::replaceAll(out, leading, u"");
    if (TextRewrite::beginsUpper(text) && TextRewrite::beginsLower(out)) out = TextRewrite::upperFirst(out);
    return out;
}

// Codes how a word sounds as its first letter and three digits, filled up with zeros; no letters
// give an empty string. Neighbours with the same code count once, the first letter included: in
// "Pfister" the f adds nothing after the P, giving P236. The ASCII and the general branch must
// agree, because snapToDictionary compares ASCII words with terms that may hold accents.
QString soundex(const QString& word) {
    // Most words are plain ASCII: coded straight from a table, without splitting into characters.
    if (std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        static constexpr char table[] = "01230120022455012623010202"; // a to z; 0 for no code
        QString code;
        char last = 0;
        for (const QChar c : word) {
            // Setting this bit lower-cases an ASCII letter but garbles other characters, so the
            // letter test has to come before "u" is used as a table index.
            const char16_t u = c.unicode() | 0x20;
            if (!c.isLetter()) continue;
            // Zero adds no digit, but once stored in "last" it separates equal codes. In "Tymczak"
            // the c and z give one 2, and the a between z and k lets k give another: T522.
            const char current = table[u - u'a'] == '0' ? 0 : table[u - u'a'];
            if (code.isEmpty()) {
                code += QChar(char16_t(u - 0x20));
            } else {
                if (code.size() >= 4) break;
                if (current && current != last) code += QChar(char16_t(current));
                // Leaves "last" as it was, so that the c in "Ashcraft" still counts as a repeat of
                // the s before the h: A261.
                if (u == u'h' || u == u'w') continue;
            }
            last = current;
        }
        if (code.isEmpty()) return code;
        while (code.size() < 4)
            code += u'0';
        return code;
    }
    static const QHash<QChar, QChar> codes = [] {
        QHash<QChar, QChar> table;
        const std::array<std::pair<QStringView, QChar>, 6> groups{
            {{u"bfpv", u'1'}, {u"cgjkqsxz", u'2'}, {u"dt", u'3'}, {u"l", u'4'}, {u"mn", u'5'}, {u"r", u'6'}}};
        for (const auto& [letters, code] : groups)
            for (QChar letter : letters)
                table.insert(letter, code);
        return table;
    }();
    QList<QStringView> letters;
    const QString lower = word.toLower();
    for (QStringView c : TextRewrite::characters(lower))
        if (QChar::isLetter(TextRewrite::firstCodePoint(c))) letters.append(c);
    if (letters.isEmpty()) return {};

    // Vowels, accented letters and letters of more than one code unit have no entry and give a
    // null QChar, which separates equal codes like a vowel. "Müller" and "Muller" therefore both
    // give M460.
    const auto codeOf = [](QStringView letter) {
        return letter.size() == 1 ? codes.value(letter[0]) : QChar();
    };
    QString code = TextRewrite::upperFirst(letters.first().toString());
    QChar last = codeOf(letters.first());
    for (qsizetype k = 1; k < letters.size(); ++k) {
        if (code.size() >= 4) break;
        const QChar current = codeOf(letters[k]);
        if (!current.isNull() && current != last) code += current;
        // "h" and "w" do not separate equal codes; vowels do.
        if (letters[k] != u"h" && letters[k] != u"w") last = current;
    }
    while (code.size() < 4)
        code += u'0';
    return code;
}

// Characters are compared exactly, so a capital against its small letter costs 1. snapToDictionary
// lower-cases both sides before it takes the same measure.
int distance(const QString& a, const QString& b) {
    return TextRewrite::editDistance(a, b);
}

QString snapToDictionary(const QString& text, const QStringList& dictionary) {
    std::vector<DictionaryEntry> entries;
    for (const QString& term : dictionary) {
        const qsizetype length = TextRewrite::characterCount(term);
        // Text words are scanned as plain runs of letters, so a term with a space, digit or hyphen
        // could not be compared with one as a whole. Such terms and those under four characters
        // are left out.
        if (length < 4 || !isLetterWord(term)) continue;
        entries.push_back({term, term.toLower(), soundex(term), length});
    }
    if (entries.empty()) return text;

    // Candidates are whole words of four or more ASCII letters: a maximal run of them with no letter, digit
    // or underscore of any script on either side. Scanned by hand: most words are candidates, and a
    // regular-expression match object per word costs more than the rest of the pass.
    const auto snapWord = [&](qsizetype start, qsizetype end) -> std::optional<QString> {
        if (insideName(text, start, end)) return std::nullopt;
        // Only a term with the same first letter and a close length can be snapped to.
        const QStringView view = QStringView(text).mid(start, end - start);
        const QChar initial = view[0].toLower();
        // Turns most hopeless words away before a string is allocated. It must not be stricter
        // than the tests below, or a term they accept would be lost; an ASCII term that differs in
        // case alone has the same letter and length and passes.
        const bool near = std::any_of(entries.begin(), entries.end(), [&](const DictionaryEntry& e) {
            return e.lower.startsWith(initial) && std::abs(e.length - view.size()) < 3;
        });
        if (!near) return std::nullopt;
        const QString word = view.toString();
        const QString lower = word.toLower();
        // Goes through all terms before any guess by sound, so a word that is already a term
        // cannot be pulled towards a similar one listed earlier. A difference in case is corrected
        // to the dictionary's spelling: "github" becomes "GitHub".
        for (const DictionaryEntry& e : entries)
            if (e.lower == lower) return e.term == word ? std::nullopt : std::optional<QString>(e.term);

        const QString code = soundex(word);
        // A third of the word, rounded down: 1 edit for four or five letters, 2 for six to eight.
        // "Kubernetis" has ten letters and may differ by 3; it shares the code K165 with
        // "Kubernetes" and is 1 edit away, so it is replaced.
        const int limit = int(word.size()) / 3;
        const DictionaryEntry* best = nullptr;
        int bestDistance = 0;
        for (const DictionaryEntry& e : entries) {
            // Compares the letter and the first two digits, so a difference that shows in the last
            // digit alone does not rule a term out.
            if (e.code.left(3) != code.left(3) || !e.lower.startsWith(lower[0])) continue;
            if (std::abs(e.length - word.size()) >= 3) continue;
            const int d = TextRewrite::editDistance(lower, e.lower);
            if (d > limit) continue;
            // The strict comparison lets the earlier dictionary term win a tie.
            if (!best || d < bestDistance) {
                best = &e;
                bestDistance = d;
            }
        }
        if (!best) return std::nullopt;
        return best->term;
    };

    QString out;
    qsizetype copied = 0;
    const qsizetype size = text.size();
    for (qsizetype start = 0; start < size;) {
        if (!isAsciiLetter(text[start])) {
            ++start;
            continue;
        }
        qsizetype end = start;
        while (end < size && isAsciiLetter(text[end]))
            ++end;
        // In "resumé" the run "resum" is long enough but borders on a letter, so it is part of a
        // longer word and stays.
        if (end - start >= 4 && !isWordCodePoint(codePointBefore(text, start)) &&
            !isWordCodePoint(codePointAt(text, end))) {
            if (const std::optional<QString> term = snapWord(start, end)) {
                out += QStringView(text).mid(copied, start - copied);
                out += *term;
                copied = end;
            }
        }
        start = end;
    }
    // A replaced word ends at position 4 or later, so zero means that nothing was replaced and the
    // input can be returned as it is.
    if (copied == 0) return text;
    out += QStringView(text).mid(copied);
    return out;
}

QString grammarBasics(const QString& input, Tone tone) {
    // Spelling stands in for sound: "a apple" becomes "an apple", while "a unit" stays. The second
    // rule covers the silent h, and the third turns "an book" into "a book" but excludes that same
    // h, so it does not undo the second. The small letter it wants after a consonant leaves "an
    // MRI" and "an x-ray" alone.
    static const std::vector<Rule> articles{
        rule(uR"(\b([Aa])\s+(?!(?:uni|use|usu|uti|ure|euro|eu|one|once|ufo|ubi|uk\b))(?=[aeiouAEIOU][a-z]))",
             u"$1n ", Case::sensitive),
        rule(uR"(\b([Aa])\s+(?=(?:hour|honest|honou?r|heir)))", u"$1n ", Case::insensitive,
             {"hour", "honest", "hono", "heir"}),
        rule(
            uR"(\b([Aa])n\s+(?=(?:(?:uni|use|usu|uti|ure|euro|eu|one|once|ufo|ubi|uk\b))|[b-df-hj-np-tv-z][a-z])(?!(?:hour|honest|honou?r|heir)))",
            u"$1 ", Case::sensitive),
    };
    // One pass over all the words that lost their apostrophe: none of the written forms can match another.
    static const QHash<QString, QString> apostrophes{
        {"dont", "don't"},         {"doesnt", "doesn't"},   {"didnt", "didn't"},   {"cant", "can't"},
        {"isnt", "isn't"},         {"arent", "aren't"},     {"wasnt", "wasn't"},   {"werent", "weren't"},
        {"havent", "haven't"},     {"hasnt", "hasn't"},     {"hadnt", "hadn't"},   {"couldnt", "couldn't"},
        {"shouldnt", "shouldn't"}, {"wouldnt", "wouldn't"}, {"theyre", "they're"}, {"youre", "you're"},
        {"thats", "that's"},       {"whats", "what's"},     {"im", "I'm"},         {"ive", "I've"},
        {"youve", "you've"},       {"weve", "we've"},
    };
    // These words must be the same as the keys of the table above. One matched here but absent
    // there would be looked up as an empty string and so deleted from the text.
    static const QRegularExpression missingApostrophe = TextRewrite::fixed(
        uR"(\b(dont|doesnt|didnt|cant|isnt|arent|wasnt|werent|havent|hasnt|hadnt|couldnt|shouldnt|wouldnt|theyre|youre|thats|whats|im|ive|youve|weve)\b)",
        Case::insensitive);
    // Relies on the apostrophes being in place: "he dont know nothing" arrives as "he don't know
    // nothing", becomes "he doesn't know nothing", then "he doesn't know anything".
    static const std::vector<Rule> agreement = [] {
        std::vector<Rule> rules{
            rule(uR"(\b(he|she|it|this|that)\s+don't\b)", u"$1 doesn't", Case::insensitive, {"don't"}),
            rule(uR"(\b(we|they|you)\s+was\b)", u"$1 were", Case::insensitive, {"was"}),
            rule(uR"(\bI\s+is\b)", u"I am", Case::sensitive),
        };
        const std::array<std::pair<const char16_t*, const char16_t*>, 4> negatives{{{u"nothing", u"anything"},
                                                                                    {u"nobody", u"anybody"},
                                                                                    {u"nowhere", u"anywhere"},
                                                                                    {u"no one", u"anyone"}}};
        // Up to two words may stand between the negation and the second negative. They are
        // captured with their trailing space, so the replacement adds none after $2.
        const QString head = QStringLiteral(
            R"(\b((?:do|does|did|can|could|would|should|wo|is|are|was|were|have|has|had)n't|never|cannot)\s+((?:\w+\s+){0,2}?))");
        // The gate holds the tail of every match and starts from a literal; the full head does not.
        const QString gate = QStringLiteral(R"((?:n't|never|cannot)\s+(?:\w+\s+){0,2}?)");
        for (const auto& [negative, positive] : negatives) {
            const QString word = QString::fromUtf16(negative) + QStringLiteral(R"(\b)");
            rules.push_back(
                TextRewrite::gated(rule(head + word, QStringLiteral("$1 $2") + QString::fromUtf16(positive),
                                        Case::insensitive, {QString::fromUtf16(negative)}),
                                   QString(gate + word), Case::insensitive));
        }
        return rules;
    }();
    // The look-ahead for a full stop keeps "i.e." in small letters.
    static const std::vector<Rule> pronounI{
        rule(uR"(\bi\b(?!\.))", u"I", Case::sensitive),
        rule(uR"(\bi'(m|ve|ll|d)\b)", u"I'$1", Case::insensitive),
    };

    QString text = SpokenEnglish::fix(input);
    text = applyRules(articles, text);
    text = TextRewrite::replaceEach(text, missingApostrophe, [](const QRegularExpressionMatch& m) {
        return std::optional<QString>(apostrophes.value(m.captured(1).toLower()));
    });
    text = applyRules(agreement, text);
    // Very casual text keeps a small "i" and small sentence starts, but has already had its
    // articles, apostrophes and agreement corrected.
    if (tone == Tone::veryCasual) return text;
    text = applyRules(pronounI, text);
    return capitaliseSentences(text);
}

QString tidy(const QString& input) {
    // The order matters, because removing the space before a mark brings doubled marks together
    // for the later rules: "well , , ok" becomes "well,, ok", then "well, ok", and "plan . ."
    // becomes "plan..", then "plan."
    static const std::vector<Rule> rules{
        rule(uR"([ \t]{2,})", u" ", Case::sensitive),
        // A full stop with a letter or digit right after it starts a name (".env", ".5"), so the space
        // before it stays.
        rule(uR"(\s+([,!?;:]|\.(?!\w)))", u"$1", Case::sensitive),
        rule(uR"(,\s*([,.!?]))", u"$1", Case::sensitive),
        // A doubled full stop is a slip; three are an ellipsis.
        rule(uR"((?<!\.)\.\.(?!\.))", u".", Case::sensitive),
        rule(uR"(^[\s,;:]+)", u"", Case::sensitive),
    };
    return TextBlanks::trimmedSpacesAndTabs(applyRules(rules, input));
}

} // namespace talvoren::TextPolish

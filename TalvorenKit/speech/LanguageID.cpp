/*
 * Judges which language a text is in, from word lists, the scripts of its letters and a
 * LanguageRecognizer supplied by the caller. One group of functions serves a fresh transcript:
 * detect() names its language, while shouldRetry() and alternative() say whether another language
 * should be tried and which. Another group, matches() and alreadyIn(), compares a text with a
 * target language. The word and script tests mostly run before the recogniser, since it is weak on
 * short or romanised text. The word lists are built on first use and only read afterwards.
 */
#include "speech/LanguageID.h"

#include "settings/Languages.h"
#include "speech/Indic.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace talvoren::LanguageID {

namespace {

// The words must be lower case, since they are looked up among the lower-cased words of
// letterWords().
QSet<QString> setOf(std::initializer_list<const char*> words) {
    QSet<QString> out;
    for (const char* word : words)
        out.insert(QString::fromLatin1(word));
    return out;
}

// Romanised Hindi words that mark Hinglish.
const QSet<QString>& hinglishWords() {
    static const QSet<QString> words = setOf({
        "hai",  "hain", "nahi", "nahin", "kya",   "kyun",  "kyunki", "mein",  "main",   "mai",   "yaar",
        "kal",  "aaj",  "aap",  "tum",   "hum",   "kar",   "karo",   "karna", "karke",  "tha",   "thi",
        "the",  "hoga", "hogi", "bhai",  "accha", "acha",  "theek",  "thik",  "matlab", "lekin", "aur",
        "toh",  "bhi",  "abhi", "jaldi", "bahut", "bohot", "kuch",   "sab",   "mujhe",  "tujhe", "humein",
        "unko", "usko", "wala", "wali",  "raha",  "rahi",  "rahe",   "gaya",  "gayi",   "chalo", "haan",
        "na",   "ji",   "ho",   "hua",   "kaise", "kab",   "kahan",
    });
    return words;
}

// Also English (or too short to tell): they never count towards Hinglish.
const QSet<QString>& ambiguousWords() {
    // These stay in the Hinglish list too, and isHinglish() skips them; otherwise English text
    // with "the" and "main" would already have its two hits.
    static const QSet<QString> words = setOf({"the", "main", "na", "ho"});
    return words;
}

// Romanised words that are Hindi and nothing else: left over in a text meant to be in another language.
const QSet<QString>& onlyHindi() {
    // Stricter than the Hinglish list, because a single hit makes matches() refuse a longer text
    // in another language. Words such as "main", "the" and "hum" are therefore left out.
    static const QSet<QString> words = setOf({
        "hai",    "hain",   "nahi",    "nahin",  "kya",   "kyun",  "kyunki", "mein",  "yaar",    "karo",
        "karna",  "karke",  "karenge", "karein", "hoga",  "hogi",  "accha",  "acha",  "theek",   "thik",
        "matlab", "lekin",  "aur",     "toh",    "abhi",  "jaldi", "bahut",  "bohot", "kuch",    "mujhe",
        "tujhe",  "humein", "hume",    "unko",   "usko",  "wala",  "wali",   "raha",  "rahi",    "rahe",
        "gaya",   "gayi",   "chalo",   "haan",   "hua",   "kaise", "kab",    "kahan", "chahiye", "pehla",
        "doosra", "teesra", "pehle",   "baad",   "lena",  "dena",  "bhej",   "bhejo", "rakhna",  "batana",
        "bata",   "bolo",   "bolna",   "sakte",  "sakta", "sakti", "tha",    "thi",   "hoon",    "hu",
    });
    return words;
}

// Languages written in Latin letters: a letter of no known script is foreign to them.
const QSet<QString>& latinTargets() {
    static const QSet<QString> codes = setOf({"en", "es", "fr", "de", "pt", "it", "nl", "sv", "no", "da",
                                              "fi", "pl", "cs", "ro", "hu", "tr", "vi", "id", "ms"});
    return codes;
}

QString trimmed(const QString& text) {
    return text.trimmed();
}

// Splits at spaces only and ignores doubled ones. A text written without spaces counts as one word
// however long it is, which matters to the word limits below.
int blankWords(const QString& text) {
    return static_cast<int>(text.split(u' ', Qt::SkipEmptyParts).size());
}

// User-perceived characters.
QStringList graphemes(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        out << text.mid(start, finder.position() - start);
        start = finder.position();
    }
    return out;
}

// Maximal runs of letters of the lower-cased text; a character is a letter when its first code
// point is, so vowel signs stay inside their word. The live captions ask this of all the take's
// words at every partial result: the characters are looked at in place, not copied one by one.
QStringList letterWords(const QString& text) {
    const QString lower = text.toLower();
    QStringList words;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, lower);
    qsizetype start = 0;
    // Start of the word being gathered, or -1 between words. "Kya hua?" gives "kya" at the space
    // and "hua" at the question mark.
    qsizetype wordStart = -1;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (QChar::isLetter(QStringView(lower).mid(start, end - start).toUcs4().value(0))) {
            if (wordStart < 0) wordStart = start;
        } else if (wordStart >= 0) {
            words << lower.mid(wordStart, start - wordStart);
            wordStart = -1;
        }
        start = end;
    }
    // A word that runs to the end of the text has no later character to close it.
    if (wordStart >= 0) words << lower.mid(wordStart, start - wordStart);
    return words;
}

// Wider than QChar::isLetter: Unicode's Alphabetic property also takes in dependent vowel signs,
// such as those of Devanagari. Each match is one code point.
const QRegularExpression& alphabetic() {
    static const QRegularExpression pattern(QStringLiteral("\\p{Alphabetic}"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QList<char32_t> alphabeticCodePoints(const QString& text) {
    QList<char32_t> out;
    for (QRegularExpressionMatchIterator it = alphabetic().globalMatch(text); it.hasNext();)
        out << it.next().capturedView().toUcs4().value(0);
    return out;
}

// Whether a letter of the Latin blocks is among the text's; looks no further than the first.
bool hasLatinLetter(const QString& text) {
    // The Latin blocks up to Latin Extended-B end at U+024F, so "é" (U+00E9) counts and a
    // Devanagari letter (from U+0900) does not.
    for (QRegularExpressionMatchIterator it = alphabetic().globalMatch(text); it.hasNext();)
        if (it.next().capturedView().toUcs4().value(0) < 0x0250) return true;
    return false;
}

// The recogniser's language tags carry a script for Chinese; three-letter codes stay whole.
QString whisperCode(const QString& language) {
    // Undoes the mapping of nlLanguage(), so that codes can be compared with hints and guesses
    // again: "zh-Hans" becomes "zh" and "nb" becomes "no". For other tags the part before the
    // hyphen is kept.
    if (language.startsWith(QLatin1String("zh-"))) return QStringLiteral("zh");
    if (language == QLatin1String("nb")) return QStringLiteral("no");
    return language.section(u'-', 0, 0);
}

// No value means the language is not among the five likeliest, which shouldRetry() treats like a
// low probability.
std::optional<double> topFiveProbability(const QString& text, const QString& language,
                                         const LanguageRecognizer& recognizer) {
    for (const LanguageRecognizer::Hypothesis& h : recognizer.hypotheses(text, {}, 5))
        if (h.language == language) return h.probability;
    return std::nullopt;
}

// No value means the target is not in the table; the callers then give no verdict on its script
// and fall back on milder tests.
std::optional<QString> writtenCode(const QString& target) {
    const auto it = writtenCodes().constFind(target);
    if (it == writtenCodes().constEnd()) return std::nullopt;
    return *it;
}

bool isHinglishTarget(const QString& target) {
    return target.toLower().startsWith(QLatin1String("hinglish"));
}

// A letter is foreign to a language when it belongs to another script, or, for a language in
// Latin letters, to no script we know.
struct ForeignLetters {
    Indic::Script expected;
    bool latinTarget;

    // A code without an expected script falls back to Latin. Unless it is also in latinTargets(),
    // letters of unknown script are then not foreign to it.
    explicit ForeignLetters(const QString& code)
        : expected(Indic::expectedScript(code).value_or(Indic::Script::latin)),
          latinTarget(latinTargets().contains(code)) {}

    bool isForeign(char32_t c) const {
        const std::optional<Indic::Script> script = Indic::script(c);
        return script ? *script != expected : latinTarget;
    }
};

// Covers the letters with horn and the range U+1EA0 to U+1EF9. Letters such as "ê" and "à", which
// French uses too, lie outside and prove nothing.
bool isVietnameseLetter(char32_t c) {
    return (c >= 0x1EA0 && c <= 0x1EF9) || c == 0x01A0 || c == 0x01A1 || c == 0x01AF || c == 0x01B0;
}

std::optional<Detection> rawDetect(const QString& text, const std::optional<QString>& whisperGuess,
                                   const QStringList& hints, const LanguageRecognizer& recognizer) {
    const QString t = trimmed(text);
    if (t.isEmpty()) return std::nullopt;
    // Tested before the recogniser and the engine's guess, either of which could take romanised
    // Hindi for another language. The code is plain Hindi, and the flag keeps the difference for
    // name().
    if (isHinglish(t)) return Detection{QStringLiteral("hi"), true};

    const std::optional<Recognition> r = recognize(t, {}, recognizer);
    // Overruling the guess takes a different code, a probability above 0.9 and at least six words.
    // With five words the guess stands even at 0.99.
    if (whisperGuess && !whisperGuess->isEmpty()) {
        // A short text says too little to overrule the engine, which heard the audio.
        if (r && r->code != *whisperGuess && r->probability > 0.9 && blankWords(t) >= 6)
            return Detection{r->code, false};
        return Detection{*whisperGuess, false};
    }
    // Without a guess, a free choice must be above 0.8. Failing that, the recogniser chooses among
    // the hints and its answer is taken at any probability.
    if (r && r->probability > 0.8) return Detection{r->code, false};
    if (const std::optional<Recognition> among = recognize(t, hints, recognizer))
        return Detection{among->code, false};
    return std::nullopt;
}

} // namespace

// Translates a speech engine's code into the recogniser's tag. No value means the recogniser
// cannot be asked about that language: recognize() drops it from the choices, and shouldRetry()
// takes it as unconfirmed.
std::optional<QString> nlLanguage(const QString& code) {
    if (code == QLatin1String("zh")) return QStringLiteral("zh-Hans");
    if (code == QLatin1String("no") || code == QLatin1String("nn")) return QStringLiteral("nb");
    static const QSet<QString> unknown = setOf({"jw", "su", "yue", "haw", "la", "ln", "sn"});
    if (unknown.contains(code)) return std::nullopt;
    return code;
}

QString Detection::name() const {
    if (hinglish) return QStringLiteral("Hinglish");
    if (const std::optional<SpokenLanguage> spoken = Languages::spokenByCode(code)) return spoken->name;
    return code;
}

const QSet<QString>& indian() { return Languages::indian(); }

const QHash<QString, QString>& writtenCodes() { return Languages::writtenCodes(); }

// Applies the Urdu rule to whatever rawDetect() found, by guess or by recogniser. Hints of Hindi
// and English turn "ur" into "hi"; hints of Hindi and Urdu leave it alone.
std::optional<Detection> detect(const QString& text, const std::optional<QString>& whisperGuess,
                                const QStringList& hints, const LanguageRecognizer& recognizer) {
    std::optional<Detection> detection = rawDetect(text, whisperGuess, hints, recognizer);
    // Spoken Hindi and Urdu sound alike; a Hindi speaker who does not speak Urdu meant Hindi.
    if (detection && detection->code == QLatin1String("ur") && hints.contains(QLatin1String("hi")) &&
        !hints.contains(QLatin1String("ur")))
        detection->code = QStringLiteral("hi");
    return detection;
}

bool isHinglish(const QString& text) {
    const QStringList words = letterWords(text);
    if (words.size() < 3) return false;
    // Devanagari or any other non-Latin script is never Hinglish.
    if (!hasLatinLetter(text)) return false;
    int hits = 0;
    for (const QString& word : words)
        if (hinglishWords().contains(word) && !ambiguousWords().contains(word)) ++hits;
    // Needs two hits and 12 per cent of the words, repeats included. Two hits in 16 words are
    // 0.125 and pass; two in 17 are about 0.118 and do not.
    return hits >= 2 && static_cast<double>(hits) / static_cast<double>(words.size()) >= 0.12;
}

int hinglishLeftovers(const QString& text) {
    int count = 0;
    for (const QString& word : letterWords(text))
        if (onlyHindi().contains(word)) ++count;
    return count;
}

// Gives the single best hypothesis, its tag turned back into an engine code. Empty codes leave the
// choice open, and no hypothesis gives no value.
std::optional<Recognition> recognize(const QString& text, const QStringList& codes,
                                     const LanguageRecognizer& recognizer) {
    QStringList constraints;
    // Codes the recogniser does not know fall away here. Hints of "hi" and "la" leave one
    // language, so the question is then asked without constraints.
    for (const QString& code : codes)
        if (const std::optional<QString> language = nlLanguage(code)) constraints << *language;
    // A single language is no choice: ask without constraints instead.
    if (constraints.size() < 2) constraints.clear();
    const QList<LanguageRecognizer::Hypothesis> best = recognizer.hypotheses(text, constraints, 1);
    if (best.isEmpty()) return std::nullopt;
    return Recognition{whisperCode(best.first().language), best.first().probability};
}

bool looksForeign(const QString& text, const QStringList& hints, const LanguageRecognizer& recognizer) {
    const QString t = trimmed(text);
    if (t.isEmpty() || hints.isEmpty()) return false;
    // Romanised Hindi is foreign only to someone who does not have Hindi among the hints.
    if (isHinglish(t)) return !hints.contains(QLatin1String("hi"));

    // Latin letters are allowed whatever the hints, as names and loan words appear in any text.
    QSet<Indic::Script> allowed{Indic::Script::latin};
    for (const QString& hint : hints)
        if (const std::optional<Indic::Script> script = Indic::expectedScript(hint)) allowed.insert(*script);
    const bool speaksVietnamese = hints.contains(QLatin1String("vi"));
    // One letter of another known script, or one distinctly Vietnamese letter, is enough.
    // Characters without a known script are passed over.
    for (const char32_t c : t.toUcs4()) {
        const std::optional<Indic::Script> script = Indic::script(c);
        if (script && !allowed.contains(*script)) return true;
        if (!speaksVietnamese && isVietnameseLetter(c)) return true;
    }

    // Below four words the recogniser is not asked, and only the letters above could have told.
    if (blankWords(t) < 4) return false;
    const std::optional<Recognition> r = recognize(t, {}, recognizer);
    return r && r->probability > 0.85 && !hints.contains(r->code);
}

// True when the language is Indian and another Indian language is among the hints. The language's
// own presence in the hints does not count.
bool indianNeighbours(const QString& lang, const QStringList& hints) {
    if (!indian().contains(lang)) return false;
    for (const QString& hint : hints)
        if (hint != lang && indian().contains(hint)) return true;
    return false;
}

// Decides whether a transcript deserves another try in a different language. Without a detected
// language or hints there is nothing to compare, so the answer is no.
bool shouldRetry(const QString& text, const std::optional<QString>& detected, const QStringList& hints,
                 const LanguageRecognizer& recognizer) {
    if (!detected || hints.isEmpty()) return false;
    const QString t = trimmed(text);
    const bool spoken = hints.contains(*detected);
    // The engine heard an Indian language the user does not speak, while they speak another one.
    if (!spoken && indianNeighbours(*detected, hints)) return true;

    if (spoken) {
        // Engines tend to hear English in a few words of another language; longer texts are trusted.
        if (*detected != QLatin1String("en") || hints.size() == 1 || blankWords(t) > 5) return false;
        if (isHinglish(t)) return false;
        const std::optional<double> english = topFiveProbability(t, QStringLiteral("en"), recognizer);
        // The English is doubted when it is missing from the five likeliest languages or stands
        // below 0.5.
        return !english || *english < 0.5;
    }

    // From here the detected language is not one the user speaks. It is kept only if the
    // recogniser gives it at least 0.8.
    const std::optional<QString> language = nlLanguage(*detected);
    if (!language) return true;
    const std::optional<double> p = topFiveProbability(t, *language, recognizer);
    return !p || *p < 0.8;
}

// Chooses among the hints other than the detected language. A lone candidate is returned without
// asking; with several the recogniser decides, and if it has no answer the first hint wins, so the
// order of the hints matters.
std::optional<QString> alternative(const QString& text, const std::optional<QString>& detected,
                                   const QStringList& hints, const LanguageRecognizer& recognizer) {
    QStringList candidates;
    for (const QString& hint : hints)
        if (!detected || hint != *detected) candidates << hint;
    if (candidates.isEmpty()) return std::nullopt;
    if (candidates.size() == 1) return candidates.first();
    if (const std::optional<Recognition> r = recognize(text, candidates, recognizer)) return r->code;
    return candidates.first();
}

std::optional<QString> code(const QString& whisperName) {
    const QString n = whisperName.toLower();
    // Two characters are taken for a code already and returned lower-cased, without a check that
    // the language exists. Anything else must equal a known language name, ignoring case.
    if (graphemes(n).size() == 2) return n;
    for (const SpokenLanguage& language : Languages::spoken())
        if (language.name.toLower() == n) return language.code;
    return std::nullopt;
}

bool mostlyForeignScript(const QString& text, const QString& target) {
    const std::optional<QString> k = writtenCode(target);
    if (!k) return false;
    const ForeignLetters foreign(*k);
    // Scripts we cannot tell apart (Arabic, Cyrillic, CJK, …) give no verdict.
    if (!foreign.latinTarget && !Indic::expectedScript(*k)) return false;
    const QList<char32_t> letters = alphabeticCodePoints(text);
    if (letters.isEmpty()) return false;
    qsizetype foreignCount = 0;
    for (const char32_t c : letters)
        if (foreign.isForeign(c)) ++foreignCount;
    // More than half must be foreign: 5 letters of 10 do not reach it, 6 do. A few foreign names
    // thus leave a text in its language.
    return static_cast<double>(foreignCount) / static_cast<double>(letters.size()) > 0.5;
}

// Lenient on purpose of the order: script first, then short texts pass, then words, then the
// recogniser. An unknown target or a recogniser without an answer counts as a match.
bool matches(const QString& text, const QString& target, const LanguageRecognizer& recognizer) {
    const QString t = trimmed(text);
    if (mostlyForeignScript(t, target)) return false;
    // A word or two ("OK", a name) is the same in every language.
    if (blankWords(t) <= 2 && graphemes(t).size() <= 11) return true;
    if (isHinglishTarget(target)) {
        // Hinglish is written in Latin letters, so one character of the Devanagari block is enough
        // to refuse.
        for (const QChar c : t)
            if (c.unicode() >= 0x0900 && c.unicode() <= 0x097F) return false;
        if (isHinglish(t)) return true;
        // Up to five words may simply hold too few marker words for isHinglish(), so they get the
        // benefit of the doubt.
        return blankWords(t) < 6;
    }
    const std::optional<QString> k = writtenCode(target);
    if (!k) return true;
    if (*k != QLatin1String("hi") && hinglishLeftovers(t) >= 1) return false;
    const std::optional<Recognition> r = recognize(t, {}, recognizer);
    if (!r || r->code == *k) return true;
    // Another language counts against the text only from a probability of 0.6 upwards.
    return r->probability < 0.6;
}

// Stricter than matches(), which it calls last: a single foreign letter or Hindi word fails here,
// even in a text of one or two words. An empty text or target counts as already done.
bool alreadyIn(const QString& text, const QString& target, const LanguageRecognizer& recognizer) {
    const QString t = trimmed(text);
    if (target.isEmpty() || t.isEmpty()) return true;
    if (isHinglishTarget(target)) return matches(t, target, recognizer);
    const std::optional<QString> k = writtenCode(target);
    if (!k) return matches(t, target, recognizer);
    // Comes before matches() because that lets short texts through: for an English target "accha"
    // alone would match there, but is refused here.
    if (*k != QLatin1String("hi") && (isHinglish(t) || hinglishLeftovers(t) >= 1)) return false;
    const ForeignLetters foreign(*k);
    for (const char32_t c : alphabeticCodePoints(t))
        if (foreign.isForeign(c)) return false;
    return matches(t, target, recognizer);
}

} // namespace talvoren::LanguageID

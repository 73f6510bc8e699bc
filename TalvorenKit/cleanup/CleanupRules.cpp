/*
 * Cleans up a take without a language model, in two separate ways. fastPath picks out short
 * utterances that need no more than a touch of punctuation and returns none for the rest, which
 * run then passes to the models; rules is the last resort when no model's answer was used, and
 * edits the text with an ordered chain of patterns. Both split text with words(), so the word sets
 * here are compared with its normalized words.
 */
#include "cleanup/CleanupRules.h"

#include "cleanup/Regional.h"
#include "cleanup/SnippetExpander.h"
#include "cleanup/TextHelpers.h"
#include "cleanup/TextPolish.h"
#include "cleanup/TextRewrite.h"

#include <QRegularExpression>

#include <array>

namespace talvoren::Cleanup {

namespace {

using TextRewrite::Case;

const QSet<QString>& fastPathBlockers() {
    static const QSet<QString> words{"um",     "umm",   "uh",        "uhh",    "er",    "erm",     "ah",
                                     "hmm",    "like",  "actually",  "wait",   "sorry", "scratch", "dot",
                                     "rupees", "rupee", "lakh",      "lakhs",  "crore", "crores",  "comma",
                                     "period", "colon", "semicolon", "bullet", "dash",  "quote",   "unquote"};
    return words;
}

// Matched as whole words inside the utterance.
constexpr std::array fastPathPhrases{u" at the rate ",       u" i mean ",        u" no wait ",
                                     u" new line ",          u" new paragraph ", u" question mark ",
                                     u" exclamation point ", u" you know ",      u" or rather "};

// False for empty text, so no closing mark is ever added to nothing.
bool endsInLetterOrNumber(const QString& text) {
    const QList<QStringView> chars = TextRewrite::characters(text);
    if (chars.isEmpty()) return false;
    const char32_t c = TextRewrite::firstCodePoint(chars.last());
    return QChar::isLetterOrNumber(c);
}

// Removes the whole run, so "ok..." becomes "ok"; question and exclamation marks stay.
QString withoutTrailingStops(QString text) {
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString fastPunctuation(const QString& text, qsizetype wordCount, Tone tone) {
    switch (tone) {
    case Tone::casual: {
        // A short message loses its one full stop; a second sentence keeps both.
        if (wordCount > 8 || !text.endsWith(u'.')) return text;
        const QStringView rest = QStringView(text).chopped(1);
        // Any earlier mark counts as a second sentence. "See you at noon." loses its stop, while
        // "Version 2.0 is out." keeps it because of the dot in the number.
        if (rest.contains(u'.') || rest.contains(u'!') || rest.contains(u'?')) return text;
        return text.chopped(1);
    }
    case Tone::veryCasual:
        return withoutTrailingStops(text.toLower());
    case Tone::formal:
    case Tone::prompt:
        return endsInLetterOrNumber(text) ? text + u'.' : text;
    }
    return text;
}

} // namespace

QStringList words(const QString& text) {
    // Empty parts are skipped, so text without any words gives an empty list; callers test for
    // that before they use first().
    return SnippetExpander::normalize(text).split(u' ', Qt::SkipEmptyParts);
}

// Wider than the filler pattern in rules(), which leaves "like", "so", "you" and "know" in the
// text.
const QSet<QString>& fillerWords() {
    static const QSet<QString> words{"um", "umm", "uh",   "uhh", "er",  "erm",
                                     "ah", "hmm", "like", "so",  "you", "know"};
    return words;
}

// Units, currencies and "and" belong to the set, so that an amount such as "one hundred and fifty
// rupees" consists of its words alone.
const QSet<QString>& numberWords() {
    static const QSet<QString> words{
        "zero",    "one",       "two",      "three",    "four",    "five",     "six",      "seven",
        "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen", "fourteen", "fifteen",
        "sixteen", "seventeen", "eighteen", "nineteen", "twenty",  "thirty",   "forty",    "fifty",
        "sixty",   "seventy",   "eighty",   "ninety",   "hundred", "thousand", "lakh",     "lakhs",
        "crore",   "crores",    "million",  "billion",  "rupees",  "rupee",    "dollars",  "dollar",
        "percent", "point",     "and"};
    return words;
}

const QSet<QString>& questionStarters() {
    static const QSet<QString> words{"what",  "why", "how",   "who",   "whom",   "whose", "when",  "where",
                                     "which", "can", "could", "would", "should", "will",  "shall", "is",
                                     "are",   "was", "were",  "do",    "does",   "did",   "have",  "has"};
    return words;
}

// None is not a failure; it means that this utterance needs more than the shortcut can do.
std::optional<QString> fastPath(const CleanupInput& input) {
    // Cheapest tests first: most utterances that need a model are turned away before any pattern runs.
    const QString text = input.raw.trimmed();
    const QStringList w = words(text);
    if (w.isEmpty()) return std::nullopt;
    // Lets through up to 4 words when grammar is to be fixed and up to 25 otherwise, since a
    // longer text has more room for slips that only a model can mend.
    if (w.size() >= (input.fixGrammar ? 5 : 26)) return std::nullopt;
    if (!input.customInstructions.isEmpty()) return std::nullopt;
    if (input.translating()) return std::nullopt;
    // The filter serves as a detector here: any change it makes means there is something to
    // remove, and a model can rephrase around the gap.
    if (input.profanity == ProfanityMode::cleanUp &&
        TextPolish::filterProfanity(text, ProfanityMode::cleanUp) != text)
        return std::nullopt;
    for (const QString& word : w)
        if (fastPathBlockers().contains(word)) return std::nullopt;
    const QString spaced = u' ' + w.join(u' ') + u' ';
    for (const char16_t* phrase : fastPathPhrases)
        if (spaced.contains(QStringView(phrase))) return std::nullopt;
    const char32_t first = TextRewrite::firstCodePoint(text);
    // A lowercase start suggests that the text still needs editing. Letters of scripts without
    // case, such as Devanagari, are not uppercase either, so those texts are turned away unless
    // they begin with a digit.
    if (!QChar::isUpper(first) && !QChar::isNumber(first)) return std::nullopt;

    const QString punctuated = fastPunctuation(text, w.size(), input.tone);
    return Regional::apply(input.context.continued(punctuated), input.regional);
}

QString rules(const QString& input, Tone tone, bool continuing) {
    // Takes the comma or stop and the blanks after a filler along, so "Um, hello" becomes "hello".
    // The word boundaries keep "umbrella" whole.
    static const QRegularExpression fillers =
        TextRewrite::fixed(uR"(\b(?:um+|uh+|erm+|er|ah+|hmm+|mm+)\b[,.]?\s*)", Case::insensitive);
    struct Rule {
        QRegularExpression pattern;
        const char16_t* replacement;
    };
    // Applied in this order, each to the result of the one before. A cue takes back one word, plus
    // its a.m. or p.m.: "meet at 5 pm no wait 6 pm" becomes "meet at 6 pm". Something must follow
    // the cue, or nothing is removed.
    static const std::array<Rule, 6> corrections{{
        // The word a cue takes back (with its a.m. or p.m.) goes, and the cue with it.
        {TextRewrite::fixed(
             uR"(\b[\w']+(?:\s+(?:a\.?m\.?|p\.?m\.?))?[,.]?\s+(?:no wait|wait no|no no|actually no|sorry no|no sorry)\b[,.]?\s+)",
             Case::insensitive),
         u""},
        {TextRewrite::fixed(uR"(\b[\w']+,\s+I mean,?\s+)", Case::insensitive), u""},
        // "had had" and "that that" are grammatical.
        {TextRewrite::fixed(uR"(\b(?!(?:had|that)\b)(\w+)(?:\s+\1\b)+)", Case::insensitive), u"$1"},
        {TextRewrite::fixed(uR"(^\s*(?:(?:so\s+)?(?:basically|okay|ok|well)\b,?\s+)+(?=\w))",
                            Case::insensitive),
         u""},
        {TextRewrite::fixed(uR"(\s*\bnew paragraph\b[.,]?\s*)", Case::insensitive), u"\n\n"},
        {TextRewrite::fixed(uR"(\s*\bnew line\b[.,]?\s*)", Case::insensitive), u"\n"},
    }};
    // Limited to spaces and tabs, so the line breaks just put in for "new line" and "new
    // paragraph" survive.
    static const QRegularExpression blankRuns = TextRewrite::fixed(u"[ \t]{2,}", Case::sensitive);

    // Fillers go before the repeats are looked for: "the um the file" first becomes "the the file"
    // and only then "the file".
    QString text = TextRewrite::replaceAll(input, fillers, u"");
    for (const Rule& rule : corrections)
        text = TextRewrite::replaceAll(text, rule.pattern, rule.replacement);
    text = TextRewrite::replaceAll(text, blankRuns, u" ").trimmed();
    // A take of nothing but fillers, such as "Um, uh.", ends here as empty text.
    if (text.isEmpty()) return text;

    if (tone == Tone::veryCasual)
        text = withoutTrailingStops(text.toLower());
    else if (!continuing)
        text = TextRewrite::upperFirst(text);

    if (!endsInLetterOrNumber(text)) return text;
    // In the middle of a sentence the first word says nothing about a question, so the test is
    // skipped. Otherwise it applies to every tone, very casual included: "can you call me" gets
    // its question mark.
    if (!continuing) {
        const QStringList w = words(text);
        if (!w.isEmpty() && questionStarters().contains(w.first())) return text + u'?';
    }
    // The casual tones end without a stop; a formal text that continues a sentence still gets one.
    if (tone == Tone::formal || tone == Tone::prompt) text += u'.';
    return text;
}

} // namespace talvoren::Cleanup

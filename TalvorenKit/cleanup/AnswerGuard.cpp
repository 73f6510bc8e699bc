/*
 * Compares a model's rewrite with the transcript it came from and gives back either the unwrapped
 * rewrite or nothing. Control enters through sanitize, which strips wrapping, then tests length,
 * layout, sign-off and facts, and at last the words themselves; the first test that fails ends it.
 * The set from allowedWords has to be built beforehand, because the word test counts whatever is
 * in neither that set nor the transcript as new. Nothing is kept between calls but constant
 * patterns.
 */
#include "cleanup/AnswerGuard.h"

#include "cleanup/CleanupRules.h"
#include "cleanup/ListFormat.h"
#include "cleanup/TextHelpers.h"
#include "cleanup/TextRewrite.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace talvoren::Cleanup {

namespace {

using TextRewrite::Case;

// Said by a speaker who dictates a list or a letter, so a list or a greeting in the answer is theirs.
constexpr std::array listCues{u"list",  u"bullet", u"point",  u"step",    u"first",  u"second", u"pehla",
                              u"pehle", u"pahla",  u"doosra", u"dusra",   u"teesra", u"tisra",  u"पहला",
                              u"दूसरा",  u"तीसरा",  u"پہلا",   u"دوسرا",   u"تیسرا",  u"लिस्ट",   u"لسٹ",
                              u"dear",  u"hi ",    u"hello",  u"regards", u"thanks"};

// Kept in lower case, because inventedSignOff lowers both texts before it searches them.
constexpr std::array closingFormulas{u"best regards", u"kind regards", u"warm regards",
                                     u"sincerely",    u"yours truly",  u"best wishes"};

qsizetype count(const QString& text, const QRegularExpression& re) {
    return TextRewrite::matches(text, re).size();
}

bool holdsNumber(const QString& text) {
    for (const QChar c : text)
        if (c.isNumber()) return true;
    return false;
}

// An empty word passes too, as the loop finds nothing to reject.
bool onlyNumbers(const QString& word) {
    for (const QChar c : word)
        if (!c.isNumber()) return false;
    return true;
}

// Brings figures to one spelling so that both texts can be compared: grouping commas go, then
// leading zeros. "1,50,000 at 09:05" gives "150000", "5" and "9", sorted as text and not by value.
// Repeats stay in the list, which changesFacts relies on.
QStringList numbers(const QString& text) {
    static const QRegularExpression groupComma = TextRewrite::fixed(uR"((\d),(?=\d))", Case::sensitive);
    static const QRegularExpression digits = TextRewrite::fixed(uR"(\d+)", Case::sensitive);
    QStringList out = TextRewrite::matches(TextRewrite::replaceAll(text, groupComma, u"$1"), digits);
    for (QString& n : out) {
        qsizetype zeros = 0;
        // Stops before the last digit, so "00" becomes "0" and not an empty string.
        while (zeros < n.size() - 1 && n[zeros] == u'0')
            ++zeros;
        n.remove(0, zeros);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// One letter for each time of day, in the order of the text: "9 am to 5 p.m." gives "a", "p". The
// pattern knows small letters only, so the caller passes lowered text.
QStringList meridiem(const QString& text) {
    static const QRegularExpression re = TextRewrite::fixed(uR"(\b([ap])\.?\s?m\b\.?)", Case::sensitive);
    QStringList out = TextRewrite::matches(text, re);
    for (QString& m : out)
        m.truncate(1);
    return out;
}

} // namespace

// Translating doubles the length allowed and ends the checks after the facts; promptStyle turns
// off the question test alone.
std::optional<QString> sanitize(const QString& answer, const QString& raw, const QSet<QString>& allowed,
                                bool translating, bool promptStyle) {
    static const QRegularExpression placeholder =
        TextRewrite::fixed(uR"(\[[A-Z][^\]\n]{0,40}\])", Case::sensitive);

    QString a = answer.trimmed();
    a.remove(QStringLiteral("<transcript>"));
    a.remove(QStringLiteral("</transcript>"));
    // Trimmed again, since a removed tag can leave a line break at either end.
    a = a.trimmed();
    // A single quote mark both starts and ends the text, hence the length test. Quotes stay where
    // the transcript opens with one too.
    if (TextRewrite::characterCount(a) > 1 && a.startsWith(u'"') && a.endsWith(u'"') && !raw.startsWith(u'"'))
        a = a.mid(1, a.size() - 2);
    if (a.isEmpty()) return std::nullopt;

    // The fixed 40 leaves short dictations room for punctuation and spelling out: ten characters
    // may grow to 60, or to 80 when translated.
    const qsizetype factor = translating ? 4 : 2;
    if (TextRewrite::characterCount(a) > factor * TextRewrite::characterCount(raw) + 40) return std::nullopt;
    if (inventedStructure(a, raw)) return std::nullopt;
    // Meant for fillers such as "[Your Name]". A bracket anywhere in the transcript turns the test
    // off.
    if (placeholder.match(a).hasMatch() && !raw.contains(u'[')) return std::nullopt;
    if (inventedSignOff(a, raw)) return std::nullopt;
    if (changesFacts(a, raw, translating)) return std::nullopt;
    // The word tests below would take every translated word for an invented one.
    if (translating) return a;

    const QStringList rawWords = words(raw);
    const QStringList answerWords = words(a);
    QSet<QString> known(rawWords.cbegin(), rawWords.cend());
    known.unite(allowed);

    // A dictated question must stay one; the model answering it is the failure this catches.
    if (!promptStyle) {
        // Judged by the first word that is not a filler, so a hesitation does not hide a question.
        // A transcript of nothing but fillers skips the test.
        const auto opening = std::find_if(rawWords.cbegin(), rawWords.cend(),
                                          [](const QString& w) { return !fillerWords().contains(w); });
        if (opening != rawWords.cend() && questionStarters().contains(*opening) && !a.contains(u'?'))
            return std::nullopt;
    }

    // Figures are left out here because changesFacts has already judged them. A new word counts
    // again each time it is repeated.
    const auto novel = std::count_if(answerWords.cbegin(), answerWords.cend(),
                                     [&](const QString& w) { return !known.contains(w) && !onlyNumbers(w); });
    // Of ten words, three new ones pass (0.30) and four do not (0.40). Below four words a single
    // respelling would weigh too much.
    if (answerWords.size() >= 4 && double(novel) / double(answerWords.size()) > 0.35) return std::nullopt;

    // Written as digits in the answer, spoken numbers of the transcript are not lost content.
    const bool digitsInAnswer = holdsNumber(a);
    const QSet<QString> answerSet(answerWords.cbegin(), answerWords.cend());
    qsizetype content = 0;
    qsizetype found = 0;
    for (const QString& w : rawWords) {
        // Words that a good clean-up drops or rewrites as digits must not count as lost.
        if (fillerWords().contains(w) || (digitsInAnswer && numberWords().contains(w))) continue;
        ++content;
        if (answerSet.contains(w)) ++found;
    }
    // Catches summaries: of ten content words five must survive, as exactly half still passes.
    // Under six the share says too little.
    if (content >= 6 && double(found) / double(content) < 0.5) return std::nullopt;
    return a;
}

// Terms go through the same words() as the answer does in sanitize, so a term of several words is
// allowed word by word.
QSet<QString> allowedWords(const CleanupInput& input) {
    QSet<QString> out;
    for (const QString& term : input.vocabulary)
        for (const QString& w : words(term))
            out.insert(w);
    if (input.context.textBefore)
        for (const QString& w : words(*input.context.textBefore))
            out.insert(w);
    return out;
}

bool inventedStructure(const QString& answer, const QString& raw) {
    // The blank after the marker is required, so a line that starts with "3.5" or "-5" is no list
    // item.
    static const QRegularExpression marker =
        TextRewrite::fixed(uR"(^([-•*–]|\d{1,2}[.)])\s)", Case::sensitive);
    QStringList lines;
    for (const QString& piece : answer.split(u'\n')) {
        const QString line = TextHelpers::trimBlanks(piece);
        if (!line.isEmpty()) lines << line;
    }
    if (lines.size() < 2) return false;
    const auto markers = std::count_if(lines.cbegin(), lines.cend(),
                                       [](const QString& line) { return marker.match(line).hasMatch(); });
    // One marker alone may be a dash in prose; it takes two, or a first line that ends in a colon.
    if (markers < 2 && !lines.first().endsWith(u':')) return false;

    if (ListFormat::detect(raw).kind) return false;
    // The blank added at the end lets the cue "hi " match a transcript's last word. Cues also
    // match inside longer words, such as "points".
    const QString spoken = u' ' + raw.toLower() + u' ';
    for (const char16_t* cue : listCues)
        if (spoken.contains(QStringView(cue))) return false;
    return true;
}

bool inventedSignOff(const QString& answer, const QString& raw) {
    const QString a = answer.toLower();
    const QString r = raw.toLower();
    for (const char16_t* formula : closingFormulas)
        if (a.contains(QStringView(formula)) && !r.contains(QStringView(formula))) return true;
    return false;
}

bool changesFacts(const QString& answer, const QString& raw, bool translating) {
    static const QRegularExpression correctionCues = TextRewrite::fixed(
        uR"(\b(no wait|wait no|actually|sorry|i mean|make it|scratch that|nahi nahi|nahin nahin|matlab)\b)",
        Case::sensitive);
    static const QRegularExpression spokenCompound = TextRewrite::fixed(
        uR"(\d\s*(hundred|thousand|lakh|lakhs|crore|crores|million)\s+(and\s+)?\d)", Case::sensitive);
    static const QRegularExpression spokenNumbers = TextRewrite::fixed(
        uR"(\b(zero|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|fifteen|twenty|thirty|forty|fifty|hundred|thousand|lakh|lakhs|crore|crores|million|half|quarter|noon|midnight)\b)",
        Case::sensitive);
    static const QRegularExpression email =
        TextRewrite::fixed(uR"([a-z0-9._%+-]+@[a-z0-9.-]+\.[a-z]{2,})", Case::sensitive);
    // The correction cues that hold a negation word themselves; they are cut out before negations
    // are counted below.
    static const QRegularExpression retractionCues =
        TextRewrite::fixed(uR"(\b(no wait|wait no|no no|nahi nahi|nahin nahin)\b)", Case::sensitive);
    static const QRegularExpression negation = TextRewrite::fixed(
        uR"(\b(not|never|no|don't|dont|doesn't|didn't|won't|can't|cannot|isn't|aren't|wasn't|shouldn't|wouldn't|couldn't|nahi|nahin|mat)\b)",
        Case::sensitive);

    // Lowered because the patterns here are case-sensitive and written in small letters.
    const QString r = raw.toLower();
    const QString t = answer.toLower();
    const qsizetype corrections = count(r, correctionCues);
    const qsizetype compounds = count(r, spokenCompound);

    // A correction or a number spoken in parts ("2 lakh 50 thousand") legitimately changes the figures.
    const QStringList rawNumbers = corrections == 0 && compounds == 0 ? numbers(raw) : QStringList();
    QStringList answerNumbers = numbers(answer);
    // Each match is used up, so a figure said twice must appear twice. What remains in
    // answerNumbers afterwards is figures the transcript does not have as digits.
    for (const QString& n : rawNumbers) {
        const qsizetype at = answerNumbers.indexOf(n);
        if (at < 0) return true;
        answerNumbers.removeAt(at);
    }

    // After a correction the figures and times may differ on purpose.
    if (corrections == 0) {
        const bool spokenNumber = count(r, spokenNumbers) > 0;
        // Left-over figures are accepted when the transcript has a number word, since "five" may
        // rightly become "5".
        if (!answerNumbers.isEmpty() && !spokenNumber && compounds == 0 && !translating)
            return true; // a figure the speaker never said
        const QStringList before = meridiem(r);
        // An answer may add a.m. or p.m. where none was said, but not drop, swap or reorder those
        // that were.
        if (!before.isEmpty() && before != meridiem(t)) return true;
    }

    // Comes before the return for translations, as an address must survive those unchanged too.
    for (const QString& address : TextRewrite::matches(r, email))
        if (!t.contains(address)) return true;
    if (translating) return false;

    const auto has = [](const QString& text, QLatin1StringView word) { return text.contains(word); };
    const QLatin1StringView prepone("prepone");
    const QLatin1StringView postpone("postpone");
    // Only a swap to the opposite counts. When the transcript has both words, neither line
    // applies.
    if (has(r, prepone) && !has(r, postpone) && has(t, postpone)) return true;
    if (has(r, postpone) && !has(r, prepone) && has(t, prepone)) return true;

    // Otherwise "no wait, at five" cleaned up to "At five" would seem to have lost its "no".
    const QString stated = TextRewrite::replaceAll(r, retractionCues, u"");
    // Fails only when no negation is left at all; two reduced to one still pass.
    return count(stated, negation) > 0 && count(t, negation) == 0;
}

} // namespace talvoren::Cleanup

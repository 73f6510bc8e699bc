/*
 * Learns words from the way a user corrects inserted text. track() remembers the field, the text
 * before the insertion and the insertion itself; when the timer fires, or another track() call
 * comes first, check() reads the field again and passes both texts to learnedWords(). That method
 * aligns their words and keeps two kinds of change: a new letter case for the same word, and a
 * close respelling. A pending insertion is examined at most once, and the results leave through
 * onLearn.
 */
#include "dictation/CorrectionLearner.h"

#include "cleanup/TextRewrite.h"
#include "platform/Accessibility.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace talvoren {

namespace {

// Characters and, below, words looked at beyond the insertion's own length, so that corrections
// which lengthen the text still fit in.
constexpr qsizetype windowSlack = 80;
constexpr qsizetype extraWindowWords = 10;

bool sameWord(const QString& a, const QString& b) {
    return a.toLower() == b.toLower();
}

bool isTrimmedEdge(QChar c) {
    return c == QLatin1Char('\'') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

} // namespace

CorrectionLearner::CorrectionLearner(int delayMs, QObject* parent) : QObject(parent) {
    m_checkWork.setSingleShot(true);
    m_checkWork.setInterval(delayMs);
    // The timer belongs to the learner, so the check never outlives it.
    connect(&m_checkWork, &QTimer::timeout, this, &CorrectionLearner::check);
}

// The earlier insertion is checked first, since m_pending holds only one. Without an element or
// the text before it the new insertion could not be found again, so nothing is kept and the timer
// stays stopped.
void CorrectionLearner::track(const QString& inserted, const FocusContext& context) {
    check();
    if (!context.element || !context.textBefore) return;
    m_pending = Pending{context.element, context.textBefore->right(anchorLength), inserted.trimmed()};
    m_checkWork.start();
}

void CorrectionLearner::check() {
    m_checkWork.stop();
    if (!m_pending) return;
    const Pending pending = *m_pending;
    // Cleared before the field is read and onLearn runs, so a nested track() or check() does not
    // handle it twice. An unreadable or overlong value drops the insertion for good.
    m_pending.reset();
    const auto value = pending.element->value();
    if (!value || value->size() > valueLimit) return;
    const QStringList words = learnedWords(pending.inserted, pending.anchor, *value);
    if (!onLearn) return;
    for (const QString& word : words)
        onLearn(word);
}

// Apostrophes, hyphens and full stops stay inside a word but are stripped from its ends: "don't."
// gives "don't", "e.g." gives "e.g", and a lone hyphen gives nothing.
QStringList CorrectionLearner::tokens(const QString& text) {
    QStringList out;
    QString piece;
    const auto flush = [&] {
        qsizetype begin = 0, end = piece.size();
        while (begin < end && isTrimmedEdge(piece[begin]))
            ++begin;
        while (end > begin && isTrimmedEdge(piece[end - 1]))
            --end;
        if (end > begin) out << piece.mid(begin, end - begin);
        piece.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A surrogate pair is one character: a letter outside the basic plane stays in its word.
        if (c.isHighSurrogate() && i + 1 < text.size()) {
            const char32_t code = QChar::surrogateToUcs4(c, text[i + 1]);
            if (QChar::isLetterOrNumber(code)) {
                piece += c;
                piece += text[++i];
            } else {
                ++i;
                flush();
            }
            continue;
        }
        if (c.isLetterOrNumber() || isTrimmedEdge(c))
            piece += c;
        else
            flush();
    }
    flush();
    return out;
}

// A capital after the first character is enough, as from iphone to iPhone. A capital only at the
// front counts when the old word was all lower case, was not the first one inserted and is no
// common word: berlin to Berlin counts, the to The does not.
bool CorrectionLearner::isCaseFix(const QString& oldWord, const QString& newWord, bool atStart) {
    const QList<uint> chars = newWord.toUcs4();
    if (chars.size() < 2) return false;
    for (qsizetype i = 1; i < chars.size(); ++i)
        if (QChar::isUpper(chars[i])) return true;
    if (atStart) return false;
    if (oldWord != oldWord.toLower()) return false;
    if (!QChar::isUpper(chars[0])) return false;
    return !commonWords().contains(newWord.toLower());
}

// Given three characters, a capital anywhere or absence from the common words is enough: Ada and
// kernel pass, about does not.
bool CorrectionLearner::isDistinctive(const QString& word) {
    const QList<uint> chars = word.toUcs4();
    if (chars.size() < 3) return false;
    for (qsizetype i = 1; i < chars.size(); ++i)
        if (QChar::isUpper(chars[i])) return true;
    if (QChar::isUpper(chars[0])) return true;
    return !commonWords().contains(word.toLower());
}

QStringList CorrectionLearner::learnedWords(const QString& inserted, const QString& anchor,
                                            const QString& current) {
    qsizetype start = 0;
    if (!anchor.isEmpty()) {
        // The last occurrence wins when the anchor appears more than once. If the user changed the
        // anchor itself, the insertion cannot be placed and nothing is learned.
        const qsizetype found = current.lastIndexOf(anchor);
        if (found < 0) return {};
        start = found + anchor.size();
    }
    // For an insertion of 20 characters at most 100 are compared; if it has 5 words, at most 15
    // words of the window count.
    const QString window =
        current.mid(start, std::min(inserted.size() + windowSlack, current.size() - start));
    if (window.isEmpty()) return {};

    const QStringList a = tokens(inserted);
    const QStringList b = tokens(window).mid(0, a.size() + extraWindowWords);
    if (a.isEmpty() || b.isEmpty()) return {};
    const qsizetype n = a.size(), m = b.size();

    // lcs[i][j]: longest common subsequence of a[i..] and b[j..].
    std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
    // Filled from the ends backwards because each cell needs its right and lower neighbours; the
    // spare last row and column of zeros stand for an exhausted text.
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            lcs[i][j] = sameWord(a[i], b[j]) ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);

    // With too few surviving words the text counts as rewritten, not corrected. Four words need 3
    // matches (2.4 rounded up), three need 2, and a single word must still be there in some letter
    // case.
    const int needed = n >= 4 ? int(std::ceil(0.6 * double(n))) : n >= 2 ? int(n - 1) : 1;
    if (lcs[0][0] < needed) return {};

    QStringList learned;
    const auto collect = [&learned](const QString& word) {
        if (!learned.contains(word)) learned << word;
    };
    qsizetype i = 0, j = 0;
    while (i < n && j < m) {
        if (sameWord(a[i], b[j])) {
            if (a[i] != b[j] && isCaseFix(a[i], b[j], i == 0)) collect(b[j]);
            ++i;
            ++j;
        } else if (i == n - 1 || (i + 1 < n && j + 1 < m && sameWord(a[i + 1], b[j + 1]))) {
            // Reached when the next words agree again or only the last inserted word is left, so
            // the two words are taken as a swap. Jon to John passes: it is one edit, and 4 / 3
            // allows one. Both sides move on even when nothing is learned.
            const QString& word = b[j];
            const bool allDigits =
                std::all_of(word.begin(), word.end(), [](QChar c) { return c.isNumber(); });
            if (TextRewrite::characterCount(word) >= 3 && !allDigits &&
                TextRewrite::editDistance(a[i].toLower(), word.toLower()) <=
                    int(TextRewrite::characterCount(word) / 3) &&
                isDistinctive(word))
                collect(word);
            ++i;
            ++j;
        } else if (lcs[i + 1][j] >= lcs[i][j + 1]) {
            // Skips the word whose loss keeps the longer match; on a tie the inserted word goes.
            ++i;
        } else {
            ++j;
        }
    }
    return learned;
}

// Entries must be lower case, since both lookups lower the word first.
const QSet<QString>& CorrectionLearner::commonWords() {
    static const QSet<QString> words{
        QStringLiteral("the"),    QStringLiteral("and"),      QStringLiteral("for"),
        QStringLiteral("are"),    QStringLiteral("but"),      QStringLiteral("not"),
        QStringLiteral("you"),    QStringLiteral("all"),      QStringLiteral("any"),
        QStringLiteral("can"),    QStringLiteral("had"),      QStringLiteral("her"),
        QStringLiteral("was"),    QStringLiteral("one"),      QStringLiteral("our"),
        QStringLiteral("out"),    QStringLiteral("day"),      QStringLiteral("get"),
        QStringLiteral("has"),    QStringLiteral("him"),      QStringLiteral("his"),
        QStringLiteral("how"),    QStringLiteral("man"),      QStringLiteral("new"),
        QStringLiteral("now"),    QStringLiteral("old"),      QStringLiteral("see"),
        QStringLiteral("two"),    QStringLiteral("way"),      QStringLiteral("who"),
        QStringLiteral("boy"),    QStringLiteral("did"),      QStringLiteral("its"),
        QStringLiteral("let"),    QStringLiteral("put"),      QStringLiteral("say"),
        QStringLiteral("she"),    QStringLiteral("too"),      QStringLiteral("use"),
        QStringLiteral("that"),   QStringLiteral("with"),     QStringLiteral("have"),
        QStringLiteral("this"),   QStringLiteral("will"),     QStringLiteral("your"),
        QStringLiteral("from"),   QStringLiteral("they"),     QStringLiteral("know"),
        QStringLiteral("want"),   QStringLiteral("been"),     QStringLiteral("good"),
        QStringLiteral("much"),   QStringLiteral("some"),     QStringLiteral("time"),
        QStringLiteral("very"),   QStringLiteral("when"),     QStringLiteral("come"),
        QStringLiteral("here"),   QStringLiteral("just"),     QStringLiteral("like"),
        QStringLiteral("long"),   QStringLiteral("make"),     QStringLiteral("many"),
        QStringLiteral("more"),   QStringLiteral("only"),     QStringLiteral("over"),
        QStringLiteral("such"),   QStringLiteral("take"),     QStringLiteral("than"),
        QStringLiteral("them"),   QStringLiteral("well"),     QStringLiteral("were"),
        QStringLiteral("what"),   QStringLiteral("then"),     QStringLiteral("there"),
        QStringLiteral("their"),  QStringLiteral("would"),    QStringLiteral("could"),
        QStringLiteral("should"), QStringLiteral("about"),    QStringLiteral("which"),
        QStringLiteral("these"),  QStringLiteral("other"),    QStringLiteral("think"),
        QStringLiteral("where"),  QStringLiteral("after"),    QStringLiteral("again"),
        QStringLiteral("also"),   QStringLiteral("back"),     QStringLiteral("into"),
        QStringLiteral("need"),   QStringLiteral("next"),     QStringLiteral("send"),
        QStringLiteral("sent"),   QStringLiteral("meet"),     QStringLiteral("call"),
        QStringLiteral("today"),  QStringLiteral("tomorrow"), QStringLiteral("week"),
        QStringLiteral("please"), QStringLiteral("thanks"),   QStringLiteral("thank"),
        QStringLiteral("sure"),   QStringLiteral("okay"),     QStringLiteral("yes"),
        QStringLiteral("yeah"),   QStringLiteral("maybe"),    QStringLiteral("really"),
        QStringLiteral("going"),  QStringLiteral("doing"),    QStringLiteral("done"),
        QStringLiteral("still"),
    };
    return words;
}

} // namespace talvoren

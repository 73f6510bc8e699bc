/*
 * Splits text into lower-cased search terms, scores meetings and dictations by how often a query's
 * terms occur in them, and cuts matching lines out as an excerpt. Query and searched text both go
 * through terms(), which lower-cases and hands over to forEachTerm(), so both are split by the
 * same rules and can be compared as plain strings. The meeting search() supplies only a raw score;
 * rank() filters, weighs by age, sorts and cuts. Apart from two constant word tables, nothing
 * outlives a call.
 */
#include "knowledge/Knowledge.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace talvoren::Knowledge {

namespace {

const QSet<QString>& stopWords() {
    // A function-local static: built once, safe when two threads reach it first together.
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* word :
             {"the", "a",    "an",  "and",   "or",   "of",  "to",   "in",    "on",    "for", "with",
              "is",  "are",  "was", "were",  "what", "who", "when", "where", "why",   "how", "did",
              "do",  "does", "we",  "i",     "you",  "it",  "that", "this",  "about", "my",  "our",
              "me",  "us",   "any", "there", "be",   "at",  "from", "by",    "last",  "said"})
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

// A word of at most eight ASCII characters as one number, its first character highest; 0 for any
// other word. Every stop word is one, so a word is looked up as a number, not compared as text.
quint64 packed(QStringView word) {
    if (word.isEmpty() || word.size() > 8) return 0;
    quint64 out = 0;
    for (const QChar c : word) {
        if (c.unicode() >= 0x80) return 0;
        // Eight bits for each character, so eight fill the number exactly: "is" becomes 0x69 << 8
        // | 0x73 = 0x6973.
        out = out << 8 | c.unicode();
    }
    return out;
}

bool isStopWord(QStringView word) {
    // Sorted for the binary search below. A stop word added to the list must be lower-case ASCII
    // of at most eight characters; a longer one would be packed as 0 and never match.
    static const std::vector<quint64> sorted = [] {
        std::vector<quint64> list;
        for (const QString& stop : stopWords())
            list.push_back(packed(stop));
        std::sort(list.begin(), list.end());
        return list;
    }();
    const quint64 number = packed(word);
    return number != 0 && std::binary_search(sorted.begin(), sorted.end(), number);
}

bool isWordCharacter(QStringView grapheme) {
    if (grapheme.isEmpty()) return false;
    // Only the first code point decides, so a letter followed by combining marks still counts as a
    // letter. A surrogate pair is joined first, as half of one is no letter by itself.
    const char32_t first = grapheme.at(0).isHighSurrogate() && grapheme.size() > 1
                               ? QChar::surrogateToUcs4(grapheme.at(0), grapheme.at(1))
                               : grapheme.at(0).unicode();
    return QChar::isLetterOrNumber(first);
}

// Calls `each` with every user-perceived character of the text.
template <typename Each> void forEachGrapheme(const QString& text, Each each) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // Without a usable boundary the rest of the text is taken as one piece, so the loop always
        // moves forward and ends.
        if (end < 0 || end <= start) end = text.size();
        if (!each(QStringView(text).mid(start, end - start), start, end)) return;
        start = end;
    }
}

QSet<QString> termSet(const QString& text) {
    // As a set, a word repeated in the query counts once, while countIn() adds up its repeats in
    // the searched text.
    const QStringList list = terms(text);
    return QSet<QString>(list.begin(), list.end());
}

int countIn(const QString& text, const QSet<QString>& query) {
    int count = 0;
    for (const QString& term : terms(text))
        if (query.contains(term)) ++count;
    return count;
}

// The first `maxChars` user-perceived characters.
QString prefixCharacters(const QString& text, int maxChars) {
    if (maxChars <= 0) return {};
    int count = 0;
    qsizetype cut = text.size();
    forEachGrapheme(text, [&](QStringView, qsizetype start, qsizetype) {
        // Stops at the start of the first character too many, so the cut never splits a surrogate
        // pair or a letter from its combining mark.
        if (count == maxChars) {
            cut = start;
            return false;
        }
        ++count;
        return true;
    });
    return text.left(cut);
}

} // namespace

void forEachTerm(const QString& lowered, const std::function<void(QStringView)>& each) {
    QString word;
    int length = 0;
    auto finish = [&] {
        // `length` counts user-perceived characters, not code units: a lone "e" with a combining
        // accent is two units but one character, and is dropped.
        if (length >= 2 && !isStopWord(word)) each(word);
        word.clear();
        length = 0;
    };
    const auto add = [&](QStringView grapheme) {
        if (isWordCharacter(grapheme)) {
            word += grapheme;
            ++length;
        } else {
            finish();
        }
        return true;
    };
    // Line by line: a line feed always ends a user-perceived character, and so the word before
    // it. In a line of plain ASCII each character is one, so its words are runs of letters and
    // digits, read without the Unicode boundary rules and without a copy of each, which is most
    // of what a long transcript costs.
    const auto isWord = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); };
    for (qsizetype start = 0; start < lowered.size();) {
        const qsizetype feed = lowered.indexOf(u'\n', start);
        const qsizetype end = feed < 0 ? lowered.size() : feed + 1;
        const QStringView line = QStringView(lowered).sliced(start, end - start);
        // No word is pending here: an earlier line ended with its line feed, which made add() call
        // finish(). The views passed on below point into `lowered` itself.
        if (std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() < 0x80; })) {
            for (qsizetype i = 0; i < line.size();) {
                qsizetype j = i;
                while (j < line.size() && isWord(line[j]))
                    ++j;
                if (j - i >= 2 && !isStopWord(line.sliced(i, j - i))) each(line.sliced(i, j - i));
                // Past the word just read, or one step on when no word starts here; without the i
                // + 1 a space would hold the loop forever.
                i = std::max(j, i + 1);
            }
        } else {
            forEachGrapheme(line.toString(),
                            [&](QStringView grapheme, qsizetype, qsizetype) { return add(grapheme); });
        }
        start = end;
    }
    // Needed when the last line is not plain ASCII and ends in a word without a line feed after
    // it.
    finish();
}

QStringList terms(const QString& text) {
    QStringList out;
    forEachTerm(text.toLower(), [&](QStringView term) { out << term.toString(); });
    return out;
}

QList<Hit> rank(const QList<Meeting>& meetings, int limit, const QDateTime& now, bool anyTerms,
                const std::function<double(qsizetype)>& base) {
    if (limit <= 0) return {};
    QList<Hit> hits;
    for (qsizetype i = 0; i < meetings.size(); ++i) {
        const Meeting& meeting = meetings.at(i);
        if (meeting.status != Meeting::Status::ready) continue;
        if (!anyTerms) {
            // Without query terms `base` is not called and the given order stands, so the loop can
            // stop at the limit; scored hits must all be collected before sorting.
            hits << Hit{meeting, 0};
            if (hits.size() >= limit) break;
            continue;
        }
        const double score = base(i);
        if (!(score > 0)) continue;
        // A meeting dated after `now` counts as zero days old. Negative days would raise the
        // factor above 2, and -14 would divide by zero.
        const double days = std::max(0.0, double(meeting.date.msecsTo(now)) / 1000.0 / 86400.0);
        // Recency at most doubles a score and never brings it below the base: a base of 4 becomes
        // 8 today, 6 after 14 days and 5 after 42.
        hits << Hit{meeting, score * (1.0 + 1.0 / (days / 14.0 + 1.0))};
    }
    if (!anyTerms) return hits;
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
    if (hits.size() > limit) hits.resize(limit);
    return hits;
}

QList<Hit> search(const QString& query, const QList<Meeting>& meetings, int limit, const QDateTime& now) {
    if (limit <= 0) return {};
    const QSet<QString> q = termSet(query);
    return rank(meetings, limit, now, !q.isEmpty(), [&](qsizetype i) {
        const Meeting& meeting = meetings.at(i);
        // One hit in the title, two in the notes and three in the transcript give 4 + 4 + 1.5 =
        // 9.5 before recency.
        return 4.0 * countIn(meeting.title, q) + 2.0 * countIn(meeting.notes, q) +
               0.5 * countIn(meeting.transcript, q);
    });
}

QList<HistoryItem> search(const QString& query, const QList<HistoryItem>& items, int limit) {
    if (limit <= 0) return {};
    const QSet<QString> q = termSet(query);
    if (q.isEmpty()) return items.mid(0, limit);
    QList<std::pair<int, HistoryItem>> scored;
    for (const HistoryItem& item : items)
        if (const int score = countIn(item.text, q); score > 0) scored.append({score, item});
    // Dictations get no recency factor; the date only breaks ties between equal counts.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second.date > b.second.date;
    });
    QList<HistoryItem> out;
    for (const auto& [score, item] : scored) {
        if (out.size() >= limit) break;
        out << item;
    }
    return out;
}

QString excerpt(const QString& text, const QString& query, int maxChars) {
    const QSet<QString> q = termSet(query);
    if (q.isEmpty()) return {};
    const QStringList lines = text.split(QLatin1Char('\n'));
    QList<bool> marked(lines.size(), false);
    bool any = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!termSet(lines[i]).intersects(q)) continue;
        any = true;
        for (qsizetype j = std::max<qsizetype>(i - 1, 0); j <= std::min(i + 1, lines.size() - 1); ++j)
            marked[j] = true;
    }
    if (!any) return {};
    QStringList kept;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (marked[i]) kept << lines[i];
    // The limit applies to the joined text, line feeds included, so the last line may be cut
    // short.
    return prefixCharacters(kept.join(QLatin1Char('\n')), maxChars);
}

QString abbreviatedDateTime(const QDateTime& date, const QLocale& locale) {
    const QDateTime local = date.toLocalTime();
    return DateStyle::abbreviated(local.date(), locale) + QStringLiteral(" at ") +
           DateStyle::shortTime(local.time(), locale);
}

QString label(const Meeting& meeting, const QLocale& locale) {
    return meeting.title + QStringLiteral(" (") +
           DateStyle::abbreviated(meeting.date.toLocalTime().date(), locale) + QLatin1Char(')');
}

} // namespace talvoren::Knowledge

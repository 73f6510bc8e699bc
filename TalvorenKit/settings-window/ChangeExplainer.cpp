/*
 * Compares a raw transcript with its cleaned-up text, word by word, and puts the result into
 * sentences. diff() reduces each word to a key, builds a table of longest common subsequences and
 * walks it from the front to emit tokens. summary() counts fillers and reworded words from those
 * tokens, but finds the other kinds of change by searching the two texts directly. Nothing is kept
 * between calls except constant tables.
 */
#include "settings-window/ChangeExplainer.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <vector>

namespace talvoren::ChangeExplainer {

namespace {

// Splits at any white space, line breaks included, so a diff carries no trace of lists or
// paragraphs. Runs of blanks give no empty words.
QStringList words(const QString& text) {
    QStringList result;
    QString current;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!current.isEmpty()) result.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty()) result.append(current);
    return result;
}

// Code points, so letters outside the basic plane count as letters.
QString keepOnly(const QString& word, bool (*keep)(char32_t)) {
    QString result;
    for (const char32_t c : word.toLower().toUcs4())
        if (keep(c)) result += QString::fromUcs4(&c, 1);
    return result;
}

bool isLetterOrNumber(char32_t c) {
    return QChar::isLetterOrNumber(c);
}
bool isLetter(char32_t c) {
    return QChar::isLetter(c);
}

// What two words are compared by: "Don't," and "dont" both give "dont". A word of punctuation
// alone gives an empty key.
QString key(const QString& word) {
    return keepOnly(word, isLetterOrNumber);
}

const QSet<QString>& fillerWords() {
    static const QSet<QString> set{"um", "uh", "erm", "er", "ah", "hmm", "uhm"};
    return set;
}

int punctuationCount(const QString& text) {
    static const QString marks = QStringLiteral(".,?!;:");
    return int(std::count_if(text.cbegin(), text.cend(), [](QChar c) { return marks.contains(c); }));
}

QString plural(int count, const QString& noun) {
    return QStringLiteral("%1 %2%3").arg(count).arg(noun, count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QList<Token> diff(const QString& raw, const QString& text) {
    const QStringList o = words(raw);
    const QStringList n = words(text);
    const qsizetype rows = o.size();
    const qsizetype cols = n.size();
    QList<Token> tokens;
    // The product is taken in 64 bits and bounds both time and the table's memory. 500 by 500
    // words is 250000 and still compared; 501 by 500 is not.
    if (qint64(rows) * qint64(cols) > maxPairs) {
        for (const QString& w : n)
            tokens.append({w, Kind::same});
        return tokens;
    }
    QStringList ok, nk;
    for (const QString& w : o)
        ok.append(key(w));
    for (const QString& w : n)
        nk.append(key(w));
    // An empty key matches nothing, not even another empty key, so a lone dash never pairs up with
    // some other mark.
    const auto matches = [&](qsizetype i, qsizetype j) { return !ok[i].isEmpty() && ok[i] == nk[j]; };

    // Cell (i, j) holds how many words can be matched, in order, between o from i on and n from j
    // on. The extra row and column stay 0 for an exhausted text. Filling runs backwards because
    // each cell needs its neighbours at i + 1 and j + 1.
    std::vector<int> table(size_t((rows + 1) * (cols + 1)), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> int& { return table[size_t(i * (cols + 1) + j)]; };
    for (qsizetype i = rows - 1; i >= 0; --i)
        for (qsizetype j = cols - 1; j >= 0; --j)
            at(i, j) = matches(i, j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));

    qsizetype i = 0, j = 0;
    // Each step takes a match or drops the word whose loss keeps more matches ahead. For "um
    // hello" against "Hello," the cells compared are 0 and 1, so "um" is removed, then "Hello," is
    // kept as spelled in the new text. For "cat" against "dog" both are 0, so "dog" is added
    // first.
    while (i < rows || j < cols) {
        if (i < rows && j < cols && matches(i, j)) {
            tokens.append({n[j++], Kind::same});
            ++i;
        } else if (i == rows) {
            tokens.append({n[j++], Kind::added});
        } else if (j == cols) {
            tokens.append({o[i++], Kind::removed});
        } else if (at(i, j + 1) < at(i + 1, j)) {
            tokens.append({o[i++], Kind::removed});
        } else {
            tokens.append({n[j++], Kind::added});
        }
    }
    return tokens;
}

QStringList summary(const QString& raw, const QString& text) {
    const QList<Token> tokens = diff(raw, text);
    QStringList sentences;

    int removed = 0, added = 0;
    QStringList fillers;
    for (const Token& t : tokens) {
        if (t.kind == Kind::added) ++added;
        if (t.kind != Kind::removed) continue;
        ++removed;
        const QString bare = keepOnly(t.text, isLetter);
        if (fillerWords().contains(bare)) fillers.append(bare);
    }
    if (!fillers.isEmpty()) {
        // The count includes repeats while the brackets name each filler once: "um", "uh", "um"
        // gives "Removed 3 fillers (uh, um)". A set has no fixed order, so sorting keeps the
        // sentence the same every time.
        QStringList distinct(QSet<QString>(fillers.cbegin(), fillers.cend()).values());
        distinct.sort();
        sentences.append(QStringLiteral("Removed %1 (%2)")
                             .arg(plural(int(fillers.size()), QStringLiteral("filler")),
                                  distinct.join(QStringLiteral(", "))));
    }

    const QString lowerRaw = raw.toLower();
    static const QStringList corrections{"no wait", "i mean", "actually no", "scratch that", "sorry i mean"};
    if (std::any_of(corrections.cbegin(), corrections.cend(),
                    [&](const QString& p) { return lowerRaw.contains(p); }))
        sentences.append(QStringLiteral("Applied your correction"));

    // Compares neighbouring runs of letters, not words, so a comma between them as in "the, the"
    // does not hide a repeat. One pair is enough for the sentence.
    QStringList runs;
    QString run;
    for (const char32_t c : lowerRaw.toUcs4()) {
        if (QChar::isLetter(c)) {
            run += QString::fromUcs4(&c, 1);
        } else if (!run.isEmpty()) {
            runs.append(run);
            run.clear();
        }
    }
    if (!run.isEmpty()) runs.append(run);
    for (qsizetype k = 1; k < runs.size(); ++k) {
        if (runs[k] == runs[k - 1]) {
            sentences.append(QStringLiteral("Removed repeated words"));
            break;
        }
    }

    // The (?m) lets ^ match at each line's start, so an item such as "1. " or "- " counts on any
    // line, not only the first.
    static const QRegularExpression list(QStringLiteral("(?m)^\\s*(\\d+\\.|[-•])\\s"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    if (list.match(text).hasMatch() && !list.match(raw).hasMatch())
        sentences.append(QStringLiteral("Made a list"));

    const QString paragraph = QStringLiteral("\n\n");
    if (text.contains(paragraph) && !raw.contains(paragraph))
        sentences.append(QStringLiteral("Laid it out in paragraphs"));

    if (punctuationCount(raw) < punctuationCount(text)) sentences.append(QStringLiteral("Added punctuation"));

    // Fillers have their own sentence and are taken off here. A replaced word counts once as
    // removed and once as added, so the larger number is used, not the sum: 3 removed with 1
    // filler, and 2 added, reads "Reworded 2 words".
    const int reworded = removed - int(fillers.size());
    if (reworded > 0 || added > 0) {
        // Left out when four or more sentences already describe the change.
        if (sentences.size() <= 3)
            sentences.append(QStringLiteral("Reworded %1 for grammar and clarity")
                                 .arg(plural(std::max(reworded, added), QStringLiteral("word"))));
    } else if (sentences.isEmpty()) {
        sentences.append(QStringLiteral("Kept exactly what you said"));
    }
    return sentences;
}

} // namespace talvoren::ChangeExplainer

/*
 * Turns scores into the Markdown report and parses the other tool's outputs for comparison. The
 * report first settles which cases both sides can be judged on, fills the summary table from
 * those, then adds timings, notes and a line per case. Cases and scores are matched by position in
 * the per-case part and by id in the totals, so the lists must stay in the same order. Text is
 * built in memory and returned; nothing is written to disk here.
 */
#include "eval/Benchmark.h"

#include "cleanup/TextHelpers.h"
#include "knowledge/Knowledge.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdio>

namespace talvoren::Benchmark {

namespace {

// Stands in a cell or stage where there is no value to show.
const QString dash = QStringLiteral("\u2013");

// The element at index n / 2 of the values sorted: the upper middle for an even count.
std::optional<qint64> medianOf(QList<qint64> values) {
    if (values.isEmpty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    // For 120, 300, 450 and 900 the index is 4 / 2 = 2, so the result is 450.
    return values[values.size() / 2];
}

QString median(const QList<qint64>& values) {
    const std::optional<qint64> m = medianOf(values);
    return m ? QString::number(*m) + QStringLiteral(" ms") : dash;
}

struct Cells {
    QString checks;
    QString wer;
};

// Checks and word error rate over the compared cases only, so both columns judge the same clips.
Cells totals(const QList<Score>& scores, const QSet<QString>& compared) {
    QList<Score> kept;
    for (const Score& s : scores)
        if (compared.contains(s.id)) kept << s;
    // Without a single compared case, "0/0" would look like a result, so both cells show the dash.
    if (kept.isEmpty()) return {dash, dash};
    int passed = 0;
    int total = 0;
    for (const Score& s : kept) {
        passed += s.checksPassed;
        total += s.checksTotal;
    }
    Cells cells{QStringLiteral("%1/%2").arg(passed).arg(total), dash};
    // Checks are summed over all kept cases, but the error rate takes transcription cases only.
    // The dash set above stays when none of them has a reference with words.
    if (const std::optional<Corpus> c = corpus(kept, QStringLiteral("transcription")))
        cells.wer = percent(c->corpus) + QStringLiteral(" corpus \u00b7 ") + percent(c->macro) +
                    QStringLiteral(" per-clip avg \u00b7 ") + QString::number(c->cases) +
                    QStringLiteral(" clips");
    return cells;
}

// Gives, for example, "- Talvoren (3/4, WER 12%): " followed by the output, then the failed checks
// after a warning sign when there are some.
QString caseLine(const QString& lead, const Score& s) {
    QString line = lead + QStringLiteral(" (%1/%2, WER ").arg(s.checksPassed).arg(s.checksTotal) +
                   (s.wer ? percent(*s.wer) : QStringLiteral("n/a")) + QStringLiteral("): ") + s.output;
    if (!s.failedChecks.isEmpty())
        line += QStringLiteral(" \u26a0\ufe0e ") + s.failedChecks.join(QStringLiteral("; "));
    return line;
}

} // namespace

QString percent(double rate) {
    // printf's own rounding (half to even on the exact value); "%.0f" writes no decimal point,
    // so the locale cannot change it.
    char buffer[64];
    // A rate of 0.125 is exactly 12.5 and prints as "12%", while 0.375 is 37.5 and prints as
    // "38%".
    std::snprintf(buffer, sizeof buffer, "%.0f%%", rate * 100);
    return QString::fromLatin1(buffer);
}

QMap<QString, QString> parseOutputs(const QString& text) {
    static const QRegularExpression lineBreaks(
        QStringLiteral("[\\n\\x{000B}\\x{000C}\\r\\x{0085}\\x{2028}\\x{2029}]"));
    QMap<QString, QString> outputs;
    // A "\r\n" pair splits twice and leaves an empty piece, which the blank-line test drops.
    for (const QString& piece : text.split(lineBreaks)) {
        const QString line = TextHelpers::trimBlanks(piece);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        // Only the first colon separates, so an output may hold colons of its own: "c1: at 5:30"
        // gives "at 5:30" for "c1".
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        // An id with nothing after its colon is stored with an empty text, which the comparison
        // treats as not filled in.
        outputs.insert(TextHelpers::trimBlanks(line.left(colon)),
                       TextHelpers::trimBlanks(line.mid(colon + 1)));
    }
    return outputs;
}

QString markdown(const QList<Case>& cases, const QList<Score>& ours,
                 const std::optional<QList<std::optional<Score>>>& theirs, const QString& otherName,
                 const QDateTime& now) {
    QSet<QString> compared;
    QList<Score> theirPresent;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        // The outer optional says whether there is a comparison at all, the inner one whether this
        // case has an output in it. Without a comparison every case counts.
        if (!theirs) {
            compared.insert(cases[i].id);
        } else if (i < theirs->size() && (*theirs)[i]) {
            compared.insert(cases[i].id);
            theirPresent << *(*theirs)[i];
        }
    }

    QString out;
    auto line = [&out](const QString& text) { out += text + QLatin1Char('\n'); };
    auto blank = [&out] { out += QLatin1Char('\n'); };
    // Writes the third cell only with a comparison, to match the column count of the two headers
    // below.
    auto row = [&](const QString& label, const QString& mine, const QString& other) {
        line(QStringLiteral("| ") + label + QStringLiteral(" | ") + mine +
             (theirs ? QStringLiteral(" | ") + other : QString()) + QStringLiteral(" |"));
    };

    line(QStringLiteral("# Dictation benchmark \u2014 ") + Knowledge::abbreviatedDateTime(now));
    blank();
    if (theirs) {
        line(QStringLiteral("| | Talvoren | ") + otherName + QStringLiteral(" |"));
        line(QStringLiteral("|---|---|---|"));
    } else {
        line(QStringLiteral("| | Talvoren |"));
        line(QStringLiteral("|---|---|"));
    }
    // Both columns are cut to the same set of ids, so cases the other tool has not answered do not
    // affect either total.
    const Cells mine = totals(ours, compared);
    const Cells other = totals(theirPresent, compared);
    row(QStringLiteral("Cases compared"), QString::number(compared.size()), QString::number(compared.size()));
    row(QStringLiteral("Formatting checks passed"), mine.checks, other.checks);
    row(QStringLiteral("Word error rate (transcription clips with a reference)"), mine.wer, other.wer);

    // Timings and the count of missing references cover all of our own cases, including those left
    // out of the comparison.
    QList<qint64> latencies;
    QList<qint64> transcribe;
    QList<qint64> polish;
    int withoutReference = 0;
    for (const Score& s : ours) {
        if (s.latencyMs) latencies << *s.latencyMs;
        if (s.transcribeMs) transcribe << *s.transcribeMs;
        if (s.polishMs) polish << *s.polishMs;
        if (!s.wer) ++withoutReference;
    }
    // An empty list prints "0 ms" here, whereas the stage medians below print the dash.
    row(QStringLiteral("Median latency (release \u2192 final text)"),
        QString::number(medianOf(latencies).value_or(0)) + QStringLiteral(" ms"), QStringLiteral("n/a"));
    blank();
    line(QStringLiteral("Stages (median): transcribe ") + median(transcribe) +
         QStringLiteral(" \u00b7 polish ") + median(polish));
    blank();
    // The paragraph appears only when at least one translation case has an error rate; the table
    // above leaves these cases out of its own.
    if (const std::optional<Corpus> t = corpus(ours, QStringLiteral("translation"))) {
        line(QStringLiteral("Translation clips (%1) are scored apart: WER against one reference wording, ")
                 .arg(t->cases) +
             percent(t->corpus) +
             QStringLiteral(" corpus. Many translations are right, so read this as a rough guide only."));
        blank();
    }
    line(QStringLiteral(
             "Clips without a reference (%1) are checked by their must-contain rules only and never count "
             "toward WER.")
             .arg(withoutReference));
    blank();
    line(QStringLiteral("## Per case"));
    blank();
    for (qsizetype i = 0; i < cases.size(); ++i) {
        line(QStringLiteral("**") + cases[i].id + QStringLiteral("** \u2014 reference: ") +
             cases[i].reference);
        // Read by position without a bounds check: the caller must supply one score per case, in
        // case order.
        line(caseLine(QStringLiteral("- Talvoren"), ours[i]));
        if (theirs) {
            // A shorter list and an empty entry are treated alike, and both print the "not filled
            // in yet" line.
            const std::optional<Score> their = i < theirs->size() ? (*theirs)[i] : std::nullopt;
            line(their ? caseLine(QStringLiteral("- ") + otherName, *their)
                       : QStringLiteral("- ") + otherName + QStringLiteral(": _not filled in yet_"));
        }
        blank();
    }
    return out;
}

} // namespace talvoren::Benchmark

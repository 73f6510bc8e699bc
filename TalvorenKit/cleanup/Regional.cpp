/*
 * Rewrites dictated text through a chain of regular-expression passes, each taking a string and
 * returning a changed copy, so the order of the passes matters. Spoken addresses are written out
 * first, then number words become digits, then addresses are lowercased, and the Indian format
 * adds the money passes last. number() values a run of words with overflow checks. A replacement
 * callback that returns no value declines its match, which is how unreadable or ambiguous wording
 * stays as spoken. Compiled patterns are function-local statics, built on first use.
 */
#include "cleanup/Regional.h"

#include "cleanup/TextRewrite.h"

#include <QHash>

namespace talvoren::Regional {

namespace {

using TextRewrite::Case;

// Words that add to the current group in number(), so "twenty five" is 20 + 5. "a" counts as 1 so
// that "a hundred" reads as 100.
const QHash<QString, qint64>& units() {
    static const QHash<QString, qint64> table{
        {"zero", 0},      {"one", 1},      {"a", 1},        {"two", 2},        {"three", 3},
        {"four", 4},      {"five", 5},     {"six", 6},      {"seven", 7},      {"eight", 8},
        {"nine", 9},      {"ten", 10},     {"eleven", 11},  {"twelve", 12},    {"thirteen", 13},
        {"fourteen", 14}, {"fifteen", 15}, {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18},
        {"nineteen", 19}, {"twenty", 20},  {"thirty", 30},  {"forty", 40},     {"fifty", 50},
        {"sixty", 60},    {"seventy", 70}, {"eighty", 80},  {"ninety", 90},
    };
    return table;
}

const QHash<QString, qint64>& scales() {
    static const QHash<QString, qint64> table{
        {"hundred", 100},    {"thousand", 1000},   {"lakh", 100000},     {"lakhs", 100000},
        {"crore", 10000000}, {"crores", 10000000}, {"million", 1000000},
    };
    return table;
}

// Common Indian surnames and given names that end in "a": a recogniser often hears "priya at" as
// "priyar at", leaving a stray "r" at the end of the address's local part.
constexpr const char* aNames[] = {
    "sharma", "verma",  "gupta",    "mehta",  "mishra", "shukla", "sinha",  "saxena", "khanna",
    "bhatia", "chopra", "malhotra", "arora",  "dutta",  "mitra",  "chawla", "batra",  "rana",
    "priya",  "neha",   "pooja",    "anjali", "kavya",  "divya",  "shreya", "riya",   "aisha",
    "ananya", "sneha",  "swati",    "nisha",  "rekha",  "sunita", "anita",  "geeta",  "seema",
    "meera",  "radha",  "krishna",  "aditya", "surya",  "rama",
};
// Changing the list means changing this count as well. The names are joined unescaped into two
// patterns in spokenEmails(), so they must stay plain letters without regular-expression
// characters.
static_assert(std::size(aNames) == 42);

// One to twenty, or a tens word optionally joined to one to nine.
constexpr QStringView numberWords =
    uR"((?:one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety)(?:[-‑– ](?:one|two|three|four|five|six|seven|eight|nine))?)";

// A pattern whose "%N" stands for the number-word group.
QRegularExpression withNumberWords(QStringView pattern) {
    // The inserted words bring no capturing group of their own, so captured(1), captured(2) and so
    // on follow the parentheses of the caller's pattern, however often "%N" occurs in it.
    return TextRewrite::fixed(pattern.toString().replace(QStringLiteral("%N"), numberWords.toString()),
                              Case::insensitive);
}

// number() splits only on spaces and plain hyphens, so the non-breaking hyphen and en dash are
// split here: "twenty–five" becomes "twenty" and "five", giving 25.
std::optional<qint64> readGroup(const QString& group) {
    static const QRegularExpression separators(QStringLiteral("[ \\-\u2011\u2013]"));
    return number(group.toLower().split(separators, Qt::SkipEmptyParts));
}

// Accepts ASCII digits and nothing else: an empty string, a sign, a comma or a figure too long for
// qint64 gives no value.
std::optional<qint64> readInteger(QStringView digits) {
    if (digits.isEmpty()) return std::nullopt;
    for (QChar c : digits)
        if (c < u'0' || c > u'9') return std::nullopt;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<qint64> groupInteger(const QRegularExpressionMatch& m, int group) {
    if (!m.hasCaptured(group)) return std::nullopt;
    return readInteger(m.capturedView(group));
}

// a × b + c, or no value when it does not fit.
std::optional<qint64> mulAdd(qint64 a, qint64 b, qint64 c) {
    qint64 product = 0;
    qint64 sum = 0;
    if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum))
        return std::nullopt;
    return sum;
}

// Works in two steps so that other grouping styles come out Indian: "₹1,500,000" first loses its
// commas, then "₹1500000" becomes "₹15,00,000". Amounts of up to three digits are left alone.
QString groupIndian(const QString& text) {
    static const QRegularExpression grouped =
        TextRewrite::fixed(uR"(₹(\d{1,3}(?:,\d{2,3})+)(?!\d))", Case::sensitive);
    // A comma after the amount ends it unless a digit follows ("₹1500, thanks" is still grouped).
    static const QRegularExpression plain = TextRewrite::fixed(uR"(₹(\d{4,})(?!\d|,\d))", Case::sensitive);
    // Commas have to go first, because the second pattern rejects digits followed by a comma and
    // another digit.
    QString out = TextRewrite::replaceEach(text, grouped, [](const QRegularExpressionMatch& m) {
        return std::optional<QString>(u'₹' + m.captured(1).remove(u','));
    });
    return TextRewrite::replaceEach(out, plain,
                                    [](const QRegularExpressionMatch& m) -> std::optional<QString> {
                                        const std::optional<qint64> value = readInteger(m.capturedView(1));
                                        if (!value) return std::nullopt;
                                        return u'₹' + indianGrouping(*value);
                                    });
}

// Wording with several scales has to be added up before the simple patterns run, or "2 crore 5
// lakh rupees" would have its tail taken alone and give "2 crore ₹5 lakh".
QString indiaPasses(QString text) {
    static const QRegularExpression scaled = TextRewrite::fixed(
        uR"(\b(?=[0-9]|[^\x00-\x7f])(\d[\d,]*(?:\.\d+)?)\s+(lakhs?|crores?)\s+(?:rupees?|rs\.?)\b)",
        Case::insensitive);
    static const QRegularExpression amount = TextRewrite::fixed(
        uR"(\b(?=[0-9]|[^\x00-\x7f])(\d[\d,]*(?:\.\d+)?)\s+(?:rupees?|rs\.?)(?![\p{L}]))", Case::insensitive);
    static const QRegularExpression prefix =
        TextRewrite::fixed(uR"(\b(?:rs\.?|inr)\s?(?=\d))", Case::insensitive);

    // Cheap screens for the heavier patterns below: each can only match where its screen does. No pass
    // writes a rupee word, so one look before them serves them all.
    static const QRegularExpression rupeeWord = TextRewrite::fixed(
        uR"((?<![\p{L}])(?:rupees?|rupaye|rs\.?)(?![\p{L}])|(?:lakhs?|crores?|thousand)(?:rupees?|rs\.?)(?![\p{L}]))",
        Case::insensitive);
    const bool rupees = rupeeWord.match(text).hasMatch();

    // Comes first so that a joined figure meets the later passes as one number: "5 lakh 50,000
    // rupees" becomes "550000 rupees", then "₹550000", then "₹5,50,000". The pattern needs a
    // literal ",000", so this test skips nothing it could match.
    if (text.contains(QStringLiteral(",000"))) text = misheardLakh(text);
    if (rupees) {
        text = rupeesInWords(text);
        text = mixedDigitAmounts(text);
        text = TextRewrite::replaceAll(text, scaled, u"₹$1 $2");
        text = TextRewrite::replaceAll(text, amount, u"₹$1");
    }
    // Stays outside the rupee-word test because "INR" is not among the words that test looks for.
    text = TextRewrite::replaceAll(text, prefix, u"₹");
    if (!text.contains(u'₹')) return text;
    return groupIndian(text);
}

} // namespace

// Keeps a total of finished scale groups and the group still being built. For "two lakh fifty
// thousand", 2 × 100000 moves into total, then 50 × 1000 is added, giving 250000. "hundred"
// multiplies inside the group, so a later scale still applies to it: "two hundred five thousand"
// is 205 × 1000.
std::optional<qint64> number(const QStringList& words) {
    qint64 total = 0;
    qint64 group = 0;
    bool read = false;
    for (const QString& word : words) {
        const QStringList parts = word.toLower().replace(u'-', u' ').split(u' ', Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            if (part == u"and") continue;
            if (const auto unit = units().constFind(part); unit != units().constEnd()) {
                if (__builtin_add_overflow(group, *unit, &group)) return std::nullopt;
            } else if (const auto scale = scales().constFind(part); scale != scales().constEnd()) {
                // A scale with no count before it means one of it, so "lakh" alone is 100000.
                const qint64 base = group < 2 ? 1 : group;
                if (part == u"hundred") {
                    if (__builtin_mul_overflow(base, qint64(100), &group)) return std::nullopt;
                } else {
                    const std::optional<qint64> sum = mulAdd(base, *scale, total);
                    if (!sum) return std::nullopt;
                    total = *sum;
                    group = 0;
                }
            } else {
                // Digits may mix with words: "1,50,000" loses its commas and adds 150000 to the
                // group. Any other word fails the whole reading.
                const std::optional<qint64> value = readInteger(QString(part).remove(u','));
                if (!value || __builtin_add_overflow(group, *value, &group)) return std::nullopt;
            }
            read = true;
        }
    }
    qint64 result = 0;
    // Without a single number word, as with an empty list or just "and", the answer is no value
    // rather than zero.
    if (!read || __builtin_add_overflow(total, group, &result)) return std::nullopt;
    return result;
}

// Takes the last three digits, then pairs going left. With 150000 that is "000", "50" and, since
// start is held at 0, a lone "1", giving "1,50,000".
QString indianGrouping(qint64 value) {
    // The smallest qint64 has no positive counterpart, so one is added before negating and given
    // back in unsigned arithmetic.
    const QString digits = QString::number(value < 0 ? -(value + 1) + 1ULL : quint64(value));
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    if (digits.size() <= 3) return sign + digits;
    QStringList groups{digits.right(3)};
    qsizetype end = digits.size() - 3;
    while (end > 0) {
        const qsizetype start = std::max<qsizetype>(0, end - 2);
        groups.prepend(digits.mid(start, end - start));
        end = start;
    }
    return sign + groups.join(u',');
}

QString spokenEmails(const QString& text) {
    static const QRegularExpression spoken = TextRewrite::fixed(
        uR"(\b([a-z0-9][a-z0-9._+-]*)\s+(?:at the rate(?: of)?|at)\s+([a-z0-9-]+)(\s*dot\s*|\.)(com|in|org|net|co|io|ai|edu|gov|dev|app|co\.in|co\.uk)\b)",
        Case::insensitive);
    static const QRegularExpression strayR = [] {
        QStringList names;
        for (const char* name : aNames)
            names << QString::fromLatin1(name);
        return TextRewrite::fixed(QString(QStringLiteral(R"(\b([a-z0-9._+-]*(?:)") + names.join(u'|') +
                                          QStringLiteral(R"())r(?=@))")),
                                  Case::insensitive);
    }();
    // The full patterns try every word; these screens, which any match must pass, start from a literal.
    static const QRegularExpression spokenScreen = TextRewrite::fixed(
        uR"(\bat(?: the rate(?: of)?)?\s+[a-z0-9-]+(?:\s*dot\s*|\.)(?:com|in|org|net|co|io|ai|edu|gov|dev|app)\b)",
        Case::insensitive);
    static const QRegularExpression strayScreen = [] {
        QStringList names;
        for (const char* name : aNames)
            names << QString::fromLatin1(name);
        return TextRewrite::fixed(
            QString(QStringLiteral("(?<=") + names.join(u'|') + QStringLiteral(")r(?=@)")),
            Case::insensitive);
    }();
    QString out = text;
    if (spokenScreen.match(out).hasMatch())
        out = TextRewrite::replaceEach(
            out, spoken, [](const QRegularExpressionMatch& m) -> std::optional<QString> {
                // A full stop followed by a capitalised word is a sentence the recogniser ran on
                // ("at home.In an hour"), not a domain.
                const QString tld = m.captured(4);
                // Applies just to a literal full stop: "home.In" is refused, while "dot In" and an
                // all-capitals "COM" still pass.
                if (m.captured(3) == u"." && tld.size() > 1 && tld[0].isUpper() && tld[1].isLower())
                    return std::nullopt;
                return m.captured(1) + u'@' + m.captured(2) + u'.' + tld;
            });
    if (!strayScreen.match(out).hasMatch()) return out;
    return TextRewrite::replaceAll(out, strayR, u"$1");
}

// Ranges go first because the duration pattern would take "ten minutes" out of "five to ten
// minutes" and leave "five to 10 minutes". "five to ten percent" becomes "5 to 10 percent", which
// the percentages pass then writes as "5 to 10%".
QString digitsForAmounts(const QString& input) {
    static const QRegularExpression ranges = withNumberWords(
        uR"((?<![\w\-‑–])(%N)\s+(to|or)\s+(%N)\s+(minutes?|hours?|days?|weeks?|months?|years?|seconds?|percent|per cent)\b)");
    // The (?!one\b) leaves "one day" in words, though a range such as "one to two days" still
    // becomes digits.
    static const QRegularExpression durations = withNumberWords(
        uR"((?<![\w\-‑–])(?!one\b)(%N)\s+(minutes?|hours?|days?|weeks?|months?|years?|seconds?|percent|per cent)\b)");
    static const QRegularExpression counted = withNumberWords(
        uR"((?<![\w\-‑–])(%N)\s+(people|persons|members|times|users|customers|clients|employees|items|pages|files|tickets|orders|slides|tasks|emails|calls|meetings)\b)");
    static const QRegularExpression percentages = TextRewrite::fixed(
        uR"(\b(?=[0-9]|[^\x00-\x7f])(\d+(?:\.\d+)?)\s+(?:percent|per cent)\b)", Case::insensitive);
    // Words after the hour lie in a lookahead, so they stay in the text: "at six tomorrow" gives
    // "at 6 tomorrow", and "at one point" is left alone. "o'clock" is part of the match and
    // disappears.
    static const QRegularExpression clock = withNumberWords(
        uR"(\bat (%N)(?: o['’]clock\b|(?=\s*(?:[.,;!?]|$|a\.?m\b|p\.?m\b|in the (?:morning|afternoon|evening|night)|tonight|tomorrow|today|sharp))))");

    QString text = TextRewrite::replaceEach(input, ranges,
                                            [](const QRegularExpressionMatch& m) -> std::optional<QString> {
                                                const std::optional<qint64> from = readGroup(m.captured(1));
                                                const std::optional<qint64> to = readGroup(m.captured(3));
                                                if (!from || !to) return std::nullopt;
                                                return QString::number(*from) + u' ' + m.captured(2) + u' ' +
                                                       QString::number(*to) + u' ' + m.captured(4);
                                            });
    text = TextRewrite::replaceEach(text, durations,
                                    [](const QRegularExpressionMatch& m) -> std::optional<QString> {
                                        const std::optional<qint64> value = readGroup(m.captured(1));
                                        if (!value) return std::nullopt;
                                        // The units beginning with "per" are the two spellings of
                                        // percent, written as a sign joined to the figure: "twenty
                                        // percent" gives "20%".
                                        if (m.captured(2).toLower().startsWith(u"per"))
                                            return QString::number(*value) + u'%';
                                        return QString::number(*value) + u' ' + m.captured(2);
                                    });
    text = TextRewrite::replaceEach(text, counted,
                                    [](const QRegularExpressionMatch& m) -> std::optional<QString> {
                                        // Small counts read better as words.
                                        const std::optional<qint64> value = readGroup(m.captured(1));
                                        if (!value || *value <= 9) return std::nullopt;
                                        return QString::number(*value) + u' ' + m.captured(2);
                                    });
    text = TextRewrite::replaceAll(text, percentages, u"$1%");
    return TextRewrite::replaceEach(
        text, clock, [](const QRegularExpressionMatch& m) -> std::optional<QString> {
            const std::optional<qint64> value = readGroup(m.captured(1));
            if (!value) return std::nullopt;
            const QString at =
                m.capturedView(0).startsWith(u'A') ? QStringLiteral("At ") : QStringLiteral("at ");
            return at + QString::number(*value);
        });
}

QString lowercaseEmails(const QString& text) {
    static const QRegularExpression address =
        TextRewrite::fixed(uR"(\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b)", Case::sensitive);
    if (!text.contains(u'@')) return text;
    return TextRewrite::replaceEach(text, address, [](const QRegularExpressionMatch& m) {
        return std::optional(m.captured(0).toLower());
    });
}

// Adds the two parts, also when "lakh" was heard as "let" or "luck": "two let 50,000" gives
// "250000". A currency mark between them moves in front of the sum, so "2 lakh ₹50,000" gives
// "₹250000".
QString misheardLakh(const QString& text) {
    static const QRegularExpression pattern = TextRewrite::fixed(
        uR"(\b(\d{1,2}|one|two|three|four|five|six|seven|eight|nine|ten)\s+(?:lakhs?|lacs?|lack|let|luck|lak)\s+(₹|rs\.?\s?)?(\d{1,2}),000\b)",
        Case::insensitive);
    static const QHash<QString, qint64> counts{{"one", 1},  {"two", 2}, {"three", 3}, {"four", 4},
                                               {"five", 5}, {"six", 6}, {"seven", 7}, {"eight", 8},
                                               {"nine", 9}, {"ten", 10}};
    return TextRewrite::replaceEach(
        text, pattern, [](const QRegularExpressionMatch& m) -> std::optional<QString> {
            std::optional<qint64> lakhs = readInteger(m.capturedView(1));
            if (!lakhs) {
                const auto it = counts.constFind(m.captured(1).toLower());
                if (it == counts.constEnd()) return std::nullopt;
                lakhs = *it;
            }
            const std::optional<qint64> thousands = readInteger(m.capturedView(3));
            if (!thousands) return std::nullopt;
            const QString symbol = m.hasCaptured(2) ? QStringLiteral("₹") : QString();
            // Both counts have at most two digits, so the sum tops out at 9999000 and needs no
            // overflow check.
            return symbol + QString::number(*lakhs * 100000 + *thousands * 1000);
        });
}

// Takes the run of number words before a rupee word, trims what does not belong to the amount and
// values the rest: "two lakh fifty thousand rupees" gives "₹2,50,000", but "five lakh rupees"
// gives "₹5 lakh".
QString rupeesInWords(const QString& text) {
    static const QRegularExpression pattern = TextRewrite::fixed(
        uR"(\b((?:(?:zero|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety|hundred|thousand|lakhs?|crores?|million|and|a|\d[\d,]*)[\s-]+)*(?:zero|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety|hundred|thousand|lakhs?|crores?|million|and|a|\d[\d,]*))\s+(?:rupees?|rupaye|rs\.?)(?![\p{L}]))",
        Case::insensitive);
    static const QRegularExpression separators(QStringLiteral("[\\s-]+"));
    return TextRewrite::replaceEach(
        text, pattern, [](const QRegularExpressionMatch& m) -> std::optional<QString> {
            // "and" belongs to a number only after a scale ("one hundred and five"); elsewhere it
            // joins two things ("between five and ten rupees"), and the amount is what follows it.
            static const QRegularExpression wordPattern(QStringLiteral("[^\\s-]+"));
            const QString run = m.captured(1);
            qsizetype from = 0;
            QString previous;
            for (auto it = wordPattern.globalMatch(run); it.hasNext();) {
                const QRegularExpressionMatch w = it.next();
                const QString lower = w.captured(0).toLower();
                // The last such "and" wins. "five and ten rupees" becomes "five and ₹10", while in
                // "one hundred and five rupees" the "and" follows a scale and the value is 105.
                if (lower == u"and" && !scales().contains(previous)) from = w.capturedEnd(0);
                previous = lower;
            }
            while (from < run.size() && (run[from].isSpace() || run[from] == u'-'))
                ++from;
            const QString kept = run.left(from);
            const QStringList words = run.mid(from).split(separators, Qt::SkipEmptyParts);
            if (words.isEmpty()) return std::nullopt;
            bool numberWord = false;
            for (const QString& word : words) {
                // Mixed digits and words are left to the next pass.
                if (word.front().isDigit()) return std::nullopt;
                const QString lower = word.toLower();
                numberWord =
                    numberWord || (lower != u"a" && units().contains(lower)) || scales().contains(lower);
            }
            // Refuses a lone "a", so "a rupee" is not turned into an amount.
            if (!numberWord) return std::nullopt;
            const std::optional<qint64> value = number(words);
            if (!value || *value <= 0) return std::nullopt;

            const QString last = words.last().toLower();
            if (words.size() >= 2 && (last.startsWith(u"crore") || last.startsWith(u"lakh"))) {
                const QStringList before = words.first(words.size() - 1);
                bool scaled = false;
                for (const QString& word : before)
                    scaled = scaled || scales().contains(word.toLower());
                // With an earlier scale in the run, as in "one crore five lakh", the amount is
                // written out in full instead: "₹1,05,00,000".
                if (!scaled) {
                    if (const std::optional<qint64> count = number(before))
                        return kept + u'₹' + QString::number(*count) +
                               (last.startsWith(u"crore") ? QStringLiteral(" crore")
                                                          : QStringLiteral(" lakh"));
                }
            }
            return kept + u'₹' + indianGrouping(*value);
        });
}

// Adds up digits spoken with scale words: "2 lakh 50 thousand rupees" becomes "250000 rupees". The
// rupee word sits in a lookahead and stays, so that indiaPasses() can turn it into ₹ afterwards.
QString mixedDigitAmounts(const QString& text) {
    static const QRegularExpression pattern = TextRewrite::fixed(
        uR"(\b(?:(\d+)\s+crores?\s*)?(?:(\d+)\s+lakhs?\s*)?(?:(\d+)\s+thousand\s*)?(?:(?:and\s+)?(\d+)\s*)?(?=(?:rupees?|rs\.?)(?![\p{L}])))",
        Case::insensitive);
    return TextRewrite::replaceEach(
        text, pattern, [](const QRegularExpressionMatch& m) -> std::optional<QString> {
            const std::optional<qint64> c = groupInteger(m, 1);
            const std::optional<qint64> l = groupInteger(m, 2);
            const std::optional<qint64> t = groupInteger(m, 3);
            const std::optional<qint64> u = groupInteger(m, 4);
            // Every part of the pattern is optional, so it also matches nothing at all, or a bare
            // "500", before a rupee word. Neither needs adding up here.
            if (!c && !l && !t) return std::nullopt;
            // A lone "5 lakh" keeps its word: the scaled-amount pass writes it as "₹5 lakh".
            if (!t && !u && (c.has_value() != l.has_value())) return std::nullopt;
            std::optional<qint64> value = mulAdd(c.value_or(0), 10000000, u.value_or(0));
            if (value) value = mulAdd(l.value_or(0), 100000, *value);
            if (value) value = mulAdd(t.value_or(0), 1000, *value);
            if (!value) return std::nullopt;
            // The pattern has consumed the gap before the rupee word, and the amount pass requires
            // one, so a space is put back.
            return QString::number(*value) + u' ';
        });
}

// Addresses come before digits because the clock pattern would otherwise read "at one" in "sam at
// one.com" and write "at 1.com". Lowercasing needs the "@" that spokenEmails() writes, so it
// follows.
QString apply(const QString& input, RegionalFormat format) {
    QString text = spokenEmails(input);
    text = digitsForAmounts(text);
    text = lowercaseEmails(text);
    if (format == RegionalFormat::india) text = indiaPasses(text);
    return text;
}

} // namespace talvoren::Regional

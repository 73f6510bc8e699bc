/*
 * Decodes the benchmark's cases from JSON and judges an output text against its case. Scoring runs
 * two separate tests: phrase and ending checks on the text itself, and a word edit distance on
 * normalised words, so that case and punctuation do not count as word errors. Scores of one
 * category can then be pooled into overall rates or serialised to JSON. The functions keep no
 * state between calls apart from constant tables, so cases can be scored in any order.
 */
#include "eval/Benchmark.h"

#include "cleanup/TextHelpers.h"
#include "eval/CaseFile.h"
#include "knowledge/MCPServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace talvoren::Benchmark {

namespace {

bool isWordCharacter(char32_t c) {
    // The apostrophe keeps "don't" one word. Only the straight form is tested, because normalize
    // has already replaced the curly one.
    return c == U'\'' || TextHelpers::isAlphanumeric(c);
}

QString curly(const QString& prefix, const QString& text) {
    return prefix + QStringLiteral("\u201c") + text + QStringLiteral("\u201d");
}

} // namespace

QList<Case> Case::decodeList(const QByteArray& json) {
    using namespace CaseFile;
    QList<Case> cases;
    const QList<QJsonObject> list = CaseFile::objects(json, QStringLiteral("cases.json"));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject& o = list[i];
        // Passed to each reader below so that a thrown message names the case at fault.
        const QString at = where(i);
        Case c;
        c.id = required(o, "id", at);
        c.speak = text(o, "speak", at);
        // The key must be there, but its text may be empty; edits then finds no reference words
        // and the case gets no error rate.
        c.reference = required(o, "reference", at);
        c.voice = text(o, "voice", at);
        c.vocab = texts(o, "vocab", at);
        c.app = text(o, "app", at);
        c.region = text(o, "region", at);
        c.writeIn = text(o, "writeIn", at);
        c.speaks = texts(o, "speaks", at);
        c.command = text(o, "command", at);
        c.selection = text(o, "selection", at);
        c.mustContain = texts(o, "mustContain", at);
        c.mustNotContain = texts(o, "mustNotContain", at);
        c.mustEndWith = text(o, "mustEndWith", at);
        c.mustNotEndWith = text(o, "mustNotEndWith", at);
        cases << c;
    }
    return cases;
}

QByteArray resultsJson(const QList<Score>& scores) {
    // The optional fields are inserted one by one below, so an unset value leaves its key out
    // instead of writing null or a misleading 0.
    QJsonArray array;
    for (const Score& s : scores) {
        QJsonObject o{{QStringLiteral("id"), s.id},
                      {QStringLiteral("output"), s.output},
                      {QStringLiteral("referenceWords"), s.referenceWords},
                      {QStringLiteral("category"), s.category},
                      {QStringLiteral("checksPassed"), s.checksPassed},
                      {QStringLiteral("checksTotal"), s.checksTotal},
                      {QStringLiteral("failedChecks"), QJsonArray::fromStringList(s.failedChecks)}};
        if (s.wer) o.insert(QStringLiteral("wer"), *s.wer);
        if (s.errors) o.insert(QStringLiteral("errors"), *s.errors);
        if (s.raw) o.insert(QStringLiteral("raw"), *s.raw);
        if (s.engine) o.insert(QStringLiteral("engine"), *s.engine);
        if (s.transcribeMs) o.insert(QStringLiteral("transcribeMs"), *s.transcribeMs);
        if (s.polishMs) o.insert(QStringLiteral("polishMs"), *s.polishMs);
        if (s.latencyMs) o.insert(QStringLiteral("latencyMs"), *s.latencyMs);
        array << o;
    }
    return MCPServer::prettyJson(array);
}

QStringList normalize(const QString& input) {
    // Applied in this order to lower-cased text, before the split into words. Without the first
    // two entries the full stops would cut "p.m." into "p" and "m". The spaces around the spoken
    // forms keep them apart from their neighbours: "7%" becomes the words "7" and "percent".
    static const std::pair<QString, QString> replacements[] = {
        {QStringLiteral("p.m."), QStringLiteral("pm")},
        {QStringLiteral("a.m."), QStringLiteral("am")},
        {QStringLiteral("%"), QStringLiteral(" percent")},
        {QStringLiteral("\u20b9"), QStringLiteral(" rupees ")},
        {QStringLiteral("\u2019"), QStringLiteral("'")},
        {QStringLiteral("@"), QStringLiteral(" at ")},
        {QStringLiteral(".com"), QStringLiteral(" dot com")},
    };
    static const QRegularExpression thousands(QStringLiteral("(\\d),(\\d)"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    QString text = input.toLower();
    for (const auto& [find, replacement] : replacements)
        text.replace(find, replacement);
    // Joins digits across a comma, wherever the groups fall: "1,234,567" becomes "1234567" and
    // "1,00,000" becomes "100000". Left in, the comma would split the number into several words.
    text.replace(thousands, QStringLiteral("\\1\\2"));

    QStringList words;
    QString word;
    // Walks whole code points, so a character beyond the 16-bit range is classified once and not
    // as two surrogate halves.
    for (const char32_t c : text.toUcs4()) {
        if (isWordCharacter(c)) {
            word += QString::fromUcs4(&c, 1);
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    }
    // A text that ends in a word character has no separator to flush its last word.
    if (!word.isEmpty()) words << word;
    return words;
}

// Counts the fewest word insertions, deletions and substitutions that turn one text into the
// other, keeping only two rows of the distance table. For reference "send it now" and output "send
// now" the rows end as 1 0 1, then 2 1 1, then 3 2 1, giving 1 error in 3 words.
std::optional<Edits> edits(const QString& reference, const QString& hypothesis) {
    const QStringList ref = normalize(reference);
    const QStringList hyp = normalize(hypothesis);
    const qsizetype n = ref.size();
    const qsizetype m = hyp.size();
    // Callers divide by the word count, so a result is returned only when it is above zero.
    if (n == 0) return std::nullopt;
    std::vector<int> previous(size_t(m) + 1);
    // Against no reference words, each of the first j output words is an insertion.
    for (qsizetype j = 0; j <= m; ++j)
        previous[size_t(j)] = int(j);
    std::vector<int> row(size_t(m) + 1);
    for (qsizetype i = 1; i <= n; ++i) {
        // Against no output words, each of the first i reference words is a deletion.
        row[0] = int(i);
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = ref[i - 1] == hyp[j - 1] ? 0 : 1;
            // The three choices are, in order, dropping a reference word, adding an output word,
            // and pairing the two words at the cost just found.
            row[size_t(j)] =
                std::min({previous[size_t(j)] + 1, row[size_t(j) - 1] + 1, previous[size_t(j) - 1] + cost});
        }
        // The finished row becomes "previous", which is why the answer is read from there after
        // the loop.
        std::swap(previous, row);
    }
    return Edits{previous[size_t(m)], int(n)};
}

QString category(const Case& c) {
    // Tested first, so a command case that also sets writeIn still counts as a command.
    if (c.command) return QStringLiteral("command");
    if (c.writeIn && !c.writeIn->isEmpty()) return QStringLiteral("translation");
    return QStringLiteral("transcription");
}

Score score(const Case& c, const QString& output) {
    Score s;
    s.id = c.id;
    s.output = output;
    s.category = category(c);

    // The padding lets a phrase written with spaces around it match at the very start or end of
    // the output. Required phrases are plain substrings and keep their blanks.
    const QString search = QLatin1Char(' ') + output.toLower() + QLatin1Char(' ');
    const QStringList must = c.mustContain.value_or(QStringList());
    const QStringList mustNot = c.mustNotContain.value_or(QStringList());
    for (const QString& phrase : must)
        if (!search.contains(phrase.toLower())) s.failedChecks << curly(QStringLiteral("missing "), phrase);
    for (const QString& phrase : mustNot) {
        // Forbidden phrases are trimmed because the pattern sets its own borders: "um" is found in
        // "um, yes" but not in "umbrella".
        const QString trimmed = TextHelpers::trimBlanks(phrase);
        // Bordered by ASCII letters only: a digit, a sign or an accented letter next to it still counts.
        const QRegularExpression pattern(QStringLiteral("(?<![a-z])") +
                                         QRegularExpression::escape(trimmed.toLower()) +
                                         QStringLiteral("(?![a-z])"));
        if (pattern.match(search).hasMatch()) s.failedChecks << curly(QStringLiteral("contains "), trimmed);
    }
    // The ending checks ignore blanks around the output but, unlike the phrase checks, respect
    // upper and lower case.
    const QString ending = output.trimmed();
    if (c.mustEndWith && !ending.endsWith(*c.mustEndWith))
        s.failedChecks << curly(QStringLiteral("should end with "), *c.mustEndWith);
    if (c.mustNotEndWith && ending.endsWith(*c.mustNotEndWith))
        s.failedChecks << curly(QStringLiteral("shouldn't end with "), *c.mustNotEndWith);
    // Each failed check adds exactly one entry to failedChecks, so passes follow by subtraction: 2
    // required phrases, 1 forbidden phrase and 1 ending make 4 checks, and one failure leaves 3
    // passed. A new check must be counted here too.
    s.checksTotal = int(must.size() + mustNot.size()) + (c.mustEndWith ? 1 : 0) + (c.mustNotEndWith ? 1 : 0);
    s.checksPassed = s.checksTotal - int(s.failedChecks.size());

    if (const std::optional<Edits> e = edits(c.reference, output)) {
        s.errors = e->errors;
        s.referenceWords = e->words;
        // Can exceed 1 when the output has many more words than the reference.
        s.wer = double(e->errors) / double(e->words);
    }
    return s;
}

std::optional<Corpus> corpus(const QList<Score>& scores, const QString& category) {
    int errors = 0;
    int words = 0;
    double rates = 0;
    int cases = 0;
    for (const Score& s : scores) {
        // Scores without a usable reference are left out of both rates, which also keeps the word
        // total above zero for the division below.
        if (s.category != category || !s.errors || s.referenceWords <= 0) continue;
        errors += *s.errors;
        words += s.referenceWords;
        rates += s.wer.value_or(0);
        ++cases;
    }
    if (cases == 0) return std::nullopt;
    // The two rates weigh clips differently. With 1 error in 2 words and 1 error in 8, the first
    // is 2/10, or 20%, while the second averages 50% and 12.5% to 31.25%.
    return Corpus{double(errors) / double(words), rates / double(cases), cases};
}

} // namespace talvoren::Benchmark

#include "eval/Benchmark.h"

#include "cleanup/TextHelpers.h"
#include "knowledge/MCPServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace talvoren::Benchmark {

namespace {

[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

QString required(const QJsonObject& object, const char* key, const QString& where) {
    const QJsonValue v = object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) fail(QStringLiteral("%1 has no \u201c%2\u201d").arg(where, key));
    if (!v.isString()) fail(QStringLiteral("%1: \u201c%2\u201d must be a string").arg(where, key));
    return v.toString();
}

// A JSON null counts as absent.
std::optional<QString> text(const QJsonObject& object, const char* key, const QString& where) {
    const QJsonValue v = object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) fail(QStringLiteral("%1: \u201c%2\u201d must be a string").arg(where, key));
    return v.toString();
}

std::optional<QStringList> texts(const QJsonObject& object, const char* key, const QString& where) {
    const QJsonValue v = object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    const QString message = QStringLiteral("%1: \u201c%2\u201d must be an array of strings").arg(where, key);
    if (!v.isArray()) fail(message);
    QStringList out;
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString()) fail(message);
        out << item.toString();
    }
    return out;
}

bool isWordCharacter(char32_t c) {
    if (c == U'\'') return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QString curly(const QString& prefix, const QString& text) {
    return prefix + QStringLiteral("\u201c") + text + QStringLiteral("\u201d");
}

} // namespace

QList<Case> Case::decodeList(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        fail(QStringLiteral("cases.json isn\u2019t valid JSON: %1").arg(error.errorString()));
    if (!document.isArray()) fail(QStringLiteral("cases.json must hold a JSON array of cases"));
    QList<Case> cases;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString where = QStringLiteral("case %1").arg(i + 1);
        if (!array[i].isObject()) fail(where + QStringLiteral(" must be an object"));
        const QJsonObject o = array[i].toObject();
        Case c;
        c.id = required(o, "id", where);
        c.speak = text(o, "speak", where);
        c.reference = required(o, "reference", where);
        c.voice = text(o, "voice", where);
        c.vocab = texts(o, "vocab", where);
        c.app = text(o, "app", where);
        c.region = text(o, "region", where);
        c.writeIn = text(o, "writeIn", where);
        c.speaks = texts(o, "speaks", where);
        c.command = text(o, "command", where);
        c.selection = text(o, "selection", where);
        c.mustContain = texts(o, "mustContain", where);
        c.mustNotContain = texts(o, "mustNotContain", where);
        c.mustEndWith = text(o, "mustEndWith", where);
        c.mustNotEndWith = text(o, "mustNotEndWith", where);
        cases << c;
    }
    return cases;
}

QByteArray resultsJson(const QList<Score>& scores) {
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
    text.replace(thousands, QStringLiteral("\\1\\2"));

    QStringList words;
    QString word;
    for (const char32_t c : text.toUcs4()) {
        if (isWordCharacter(c)) {
            word += QString::fromUcs4(&c, 1);
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    }
    if (!word.isEmpty()) words << word;
    return words;
}

std::optional<Edits> edits(const QString& reference, const QString& hypothesis) {
    const QStringList ref = normalize(reference);
    const QStringList hyp = normalize(hypothesis);
    const qsizetype n = ref.size();
    const qsizetype m = hyp.size();
    if (n == 0) return std::nullopt;
    std::vector<int> previous(size_t(m) + 1);
    for (qsizetype j = 0; j <= m; ++j)
        previous[size_t(j)] = int(j);
    std::vector<int> row(size_t(m) + 1);
    for (qsizetype i = 1; i <= n; ++i) {
        row[0] = int(i);
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = ref[i - 1] == hyp[j - 1] ? 0 : 1;
            row[size_t(j)] =
                std::min({previous[size_t(j)] + 1, row[size_t(j) - 1] + 1, previous[size_t(j) - 1] + cost});
        }
        std::swap(previous, row);
    }
    return Edits{previous[size_t(m)], int(n)};
}

QString category(const Case& c) {
    if (c.command) return QStringLiteral("command");
    if (c.writeIn && !c.writeIn->isEmpty()) return QStringLiteral("translation");
    return QStringLiteral("transcription");
}

Score score(const Case& c, const QString& output) {
    Score s;
    s.id = c.id;
    s.output = output;
    s.category = category(c);

    const QString search = QLatin1Char(' ') + output.toLower() + QLatin1Char(' ');
    const QStringList must = c.mustContain.value_or(QStringList());
    const QStringList mustNot = c.mustNotContain.value_or(QStringList());
    for (const QString& phrase : must)
        if (!search.contains(phrase.toLower())) s.failedChecks << curly(QStringLiteral("missing "), phrase);
    for (const QString& phrase : mustNot) {
        const QString trimmed = TextHelpers::trimBlanks(phrase);
        // Bordered by ASCII letters only: a digit, a sign or an accented letter next to it still counts.
        const QRegularExpression pattern(QStringLiteral("(?<![a-z])") +
                                         QRegularExpression::escape(trimmed.toLower()) +
                                         QStringLiteral("(?![a-z])"));
        if (pattern.match(search).hasMatch()) s.failedChecks << curly(QStringLiteral("contains "), trimmed);
    }
    const QString ending = output.trimmed();
    if (c.mustEndWith && !ending.endsWith(*c.mustEndWith))
        s.failedChecks << curly(QStringLiteral("should end with "), *c.mustEndWith);
    if (c.mustNotEndWith && ending.endsWith(*c.mustNotEndWith))
        s.failedChecks << curly(QStringLiteral("shouldn't end with "), *c.mustNotEndWith);
    s.checksTotal = int(must.size() + mustNot.size()) + (c.mustEndWith ? 1 : 0) + (c.mustNotEndWith ? 1 : 0);
    s.checksPassed = s.checksTotal - int(s.failedChecks.size());

    if (const std::optional<Edits> e = edits(c.reference, output)) {
        s.errors = e->errors;
        s.referenceWords = e->words;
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
        if (s.category != category || !s.errors || s.referenceWords <= 0) continue;
        errors += *s.errors;
        words += s.referenceWords;
        rates += s.wer.value_or(0);
        ++cases;
    }
    if (cases == 0) return std::nullopt;
    return Corpus{double(errors) / double(words), rates / double(cases), cases};
}

} // namespace talvoren::Benchmark

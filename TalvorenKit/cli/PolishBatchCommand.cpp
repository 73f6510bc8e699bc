/*
 * Replays cleanup cases from a text file, one JSON object per line, and prints one compact JSON
 * object for each case it accepts. A line goes through parseCase, which fills in defaults, and
 * then through evaluate, which sends the same text down several cleanup routes so that their
 * results can be compared side by side. Blank lines and lines that are not a case are skipped
 * without output, so results match the accepted cases by order, not by line number. No state
 * passes from one line to the next.
 */
#include "cli/Commands.h"

#include "cleanup/CleanupInput.h"
#include "cleanup/CleanupRules.h"
#include "cleanup/CodeTerms.h"
#include "cleanup/ListFormat.h"
#include "cleanup/Regional.h"
#include "cleanup/SpokenEnglish.h"
#include "cleanup/TextPolish.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace talvoren::CLI {

namespace {

struct Case {
    QString text;
    Tone tone = Tone::casual;
    RegionalFormat regional = RegionalFormat::none;
    TextPolish::Options options;
};

// A case from one line, with the defaults for every key that is missing or of another type.
std::optional<Case> parseCase(const QString& line) {
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    if (!object.value(QStringLiteral("text")).isString()) return std::nullopt;
    // A missing key yields an undefined value, which is not a string either, so missing and
    // mistyped keys both end as nullopt.
    auto string = [&](const char* key) {
        const QJsonValue v = object.value(QLatin1String(key));
        return v.isString() ? std::optional(v.toString()) : std::nullopt;
    };
    auto boolean = [&](const char* key, bool fallback) {
        const QJsonValue v = object.value(QLatin1String(key));
        return v.isBool() ? v.toBool() : fallback;
    };

    Case c;
    c.text = object.value(QStringLiteral("text")).toString();
    // A tone that fromRaw does not know falls back to casual instead of rejecting the line.
    c.tone = fromRaw<Tone>(string("tone").value_or(QString())).value_or(Tone::casual);
    c.regional = fromRaw<RegionalFormat>(string("regional").value_or(QString())).value_or(RegionalFormat::none);
    TextPolish::Options& o = c.options;
    o.profanity = fromRaw<ProfanityMode>(string("profanity").value_or(QString())).value_or(ProfanityMode::cleanUp);
    const QJsonValue dictionary = object.value(QStringLiteral("dictionary"));
    if (dictionary.isArray()) {
        // An array with anything but strings does not decode as a list of strings.
        QStringList terms;
        bool strings = true;
        for (const QJsonValue& v : dictionary.toArray()) {
            // One wrong element drops the whole list: ["Qt", 5] leaves the dictionary at its
            // default rather than holding just "Qt".
            if (!v.isString()) strings = false;
            terms << v.toString();
        }
        if (strings) o.dictionary = terms;
    }
    o.grammar = boolean("grammar", true);
    o.tone = c.tone;
    o.translating = false;
    o.lists = boolean("lists", true);
    o.bullet = string("bullet").value_or(QStringLiteral("\u2022 "));
    o.email = boolean("email", false);
    return c;
}

// Only the text and tone of the case reach the fast path. Its regional format, profanity mode,
// dictionary, list, bullet, grammar and email settings affect just "polish" and "rules".
QJsonObject evaluate(const Case& c) {
    CleanupInput fast;
    fast.raw = c.text;
    fast.tone = c.tone;
    fast.regional = RegionalFormat::none;
    fast.longForm = false;
    fast.profanity = ProfanityMode::cleanUp;
    fast.fixGrammar = true;
    fast.smartLists = true;
    fast.emailMode = false;

    const QString spoken = SpokenEnglish::fix(c.text);
    const QString rules = Cleanup::rules(CodeTerms::apply(spoken), c.tone, false);
    // Detection looks at the text as given, not at the output of SpokenEnglish::fix.
    const ListFormat::Detection list = ListFormat::detect(c.text);
    const std::optional<QString> fastText = Cleanup::fastPath(fast);

    QJsonObject out;
    out.insert(QStringLiteral("polish"), TextPolish::apply(Regional::apply(c.text, c.regional), c.options));
    // The last two stages equal those of "polish" but start from the rule-cleaned text, so a
    // difference between the two values comes from the rules.
    out.insert(QStringLiteral("rules"), TextPolish::apply(Regional::apply(rules, c.regional), c.options));
    out.insert(QStringLiteral("spoken"), spoken);
    out.insert(QStringLiteral("listKind"), !list.kind                                  ? QStringLiteral("none")
                                           : *list.kind == ListFormat::Kind::numbered ? QStringLiteral("numbered")
                                                                                       : QStringLiteral("bulleted"));
    out.insert(QStringLiteral("listItems"), list.kind ? list.count : 0);
    // A null keeps the key in the output when the fast path gives no text.
    out.insert(QStringLiteral("fast"), fastText ? QJsonValue(*fastText) : QJsonValue(QJsonValue::Null));
    return out;
}

} // namespace

void polishBatchCommand(Run& run, const QString& path) {
    const QString text = readText(path);
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (TextHelpers::trimBlanks(line).isEmpty()) continue;
        const std::optional<Case> c = parseCase(line);
        if (!c) continue;
        // Keys come out sorted; a slash is written escaped, as the case files' other tools expect.
        QByteArray json = QJsonDocument(evaluate(*c)).toJson(QJsonDocument::Compact);
        // In JSON a slash can occur only inside a string, so replacing it in the finished bytes
        // keeps the document valid: "a/b" becomes "a\/b".
        json.replace("/", "\\/");
        run.print(QString::fromUtf8(json));
    }
}

} // namespace talvoren::CLI

/*
 * Scores the dictation clean-up by sending raw texts through Pipeline::polish and testing what
 * comes back. The language and regional format of a case are written into the shared AppSettings,
 * and the snapshot for that case is taken from there, so cases run one after another and the
 * caller's values are put back at the end. check tests the phrases and LanguageID the language,
 * and a case passes when neither finds a fault. Passes are tallied by tag and results by engine
 * along the way, then printed after the last case.
 */
#include "eval/GrammarEval.h"

#include "cleanup/TextHelpers.h"
#include "cli/CLI.h"
#include "dictation/Pipeline.h"
#include "eval/CaseFile.h"
#include "settings/AppSettings.h"
#include "speech/LanguageID.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <chrono>
#include <stdexcept>

namespace talvoren::GrammarEval {

namespace {

const QString slack = QStringLiteral("com.tinyspeck.slackmacgap");

// Letters only (a combining mark may follow a letter): such a phrase is matched as a whole word.
bool isWord(const QString& phrase) {
    // Stays true until one character has been accepted, which rejects a mark at the start and, on
    // return, an empty phrase.
    bool first = true;
    for (const char32_t c : phrase.toUcs4()) {
        const bool letter = QChar::isLetter(c);
        const bool mark = QChar::isMark(c);
        // Digits, spaces, hyphens and apostrophes end up here too, so "don't" or "you know" is not
        // a word in this sense and check searches for it as a substring.
        if (!letter && !(mark && !first)) return false;
        first = false;
    }
    return !first;
}

} // namespace

// Just "raw" is read as required. Missing phrase lists become empty and so demand nothing, while
// the other fields stay absent and get their defaults in run.
QList<Case> Case::decodeList(const QByteArray& json) {
    using namespace CaseFile;
    QList<Case> cases;
    const QList<QJsonObject> list = CaseFile::objects(json, QStringLiteral("The case file"));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject& o = list[i];
        const QString at = where(i);
        Case c;
        c.raw = required(o, "raw", at);
        c.app = text(o, "app", at);
        c.must = texts(o, "must", at).value_or(QStringList());
        c.mustNot = texts(o, "mustNot", at).value_or(QStringList());
        c.tag = text(o, "tag", at);
        c.writeIn = text(o, "writeIn", at);
        c.region = text(o, "region", at);
        cases << c;
    }
    return cases;
}

Check check(const Case& c, const QString& cleaned) {
    QString normalised = cleaned.toLower();
    // No-break and narrow no-break spaces become plain spaces, so a phrase typed with an ordinary
    // space also matches text in which a number and its unit are joined by one of these.
    normalised.replace(QChar(0x00a0), QLatin1Char(' ')).replace(QChar(0x202f), QLatin1Char(' '));
    Check result;
    for (const QString& entry : c.must) {
        bool found = false;
        // An entry may list alternatives: "ten|10" is met by either. Empty parts have to be
        // skipped, because an empty string is contained in any text and "ten|" would then be met
        // by everything.
        for (const QString& alternative : entry.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            found = found || normalised.contains(alternative.toLower());
        if (!found) result.missing << entry;
    }
    for (const QString& entry : c.mustNot) {
        const QString trimmed = TextHelpers::trimBlanks(entry);
        bool found = false;
        // A single word must stand alone: "um" is found in "um, yes" but not in "umbrella" or
        // "summer". Marks are excluded next to it as well, so a plain "e" does not match an "e"
        // that carries a combining accent.
        if (isWord(trimmed)) {
            const QRegularExpression pattern(QStringLiteral("(?<![\\p{L}\\p{M}])") +
                                                 QRegularExpression::escape(trimmed.toLower()) +
                                                 QStringLiteral("(?![\\p{L}\\p{M}])"),
                                             QRegularExpression::UseUnicodePropertiesOption);
            found = pattern.match(normalised).hasMatch();
        } else {
            // Uses the entry untrimmed, so spaces at its ends are part of what is searched for.
            found = normalised.contains(entry.toLower());
        }
        if (found) result.forbidden << entry;
    }
    return result;
}

void run(const QString& path, std::optional<CleanupMode> mode, AppSettings& settings, bool verbose,
         int paceMs, const CLI::Environment& environment) {
    QByteArray bytes;
    try {
        bytes = CLI::readFile(path);
    } catch (const std::exception& error) {
        CaseFile::fail(QString::fromUtf8(error.what()));
    }
    const QList<Case> cases = Case::decodeList(bytes);

    // The loop overwrites both settings for its cases, so they are saved here and restored on the
    // normal way out as well as when a case throws.
    const QString savedOutputLanguage = settings.outputLanguage();
    const RegionalFormat savedRegionalFormat = settings.regionalFormat();
    QMap<QString, int> engines;
    QMap<QString, std::pair<int, int>> tags;
    int passed = 0;
    qint64 totalMs = 0;
    try {
        for (qsizetype i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            // Set even when the case names neither, otherwise the values of the case before would
            // carry over. An absent or unknown region becomes RegionalFormat::none.
            settings.setOutputLanguage(c.writeIn.value_or(QString()));
            settings.setRegionalFormat(
                fromRaw<RegionalFormat>(c.region.value_or(QString())).value_or(RegionalFormat::none));
            // Waits before the clock starts, so pacing does not raise the average time.
            if (paceMs > 0 && i > 0) environment.sleep(paceMs / 1000.0);

            FocusContext context;
            context.bundleID = c.app.value_or(slack);
            // The part after the last dot serves as the app name: "com.example.notes" gives
            // "notes". Without a dot lastIndexOf returns -1 and the whole id is used.
            context.appName = context.bundleID.mid(context.bundleID.lastIndexOf(QLatin1Char('.')) + 1);
            // Must come after the two setters above, since the snapshot is built from the settings
            // as they are now.
            const Pipeline::Settings snapshot = Pipeline::Settings::from(settings, context);
            const auto start = CLI::Clock::now();
            const CleanupResult result = CLI::awaitResult<CleanupResult>(
                [&] { return Pipeline::polish(c.raw, context, snapshot, mode, {}, false); });
            totalMs +=
                std::chrono::duration_cast<std::chrono::milliseconds>(CLI::Clock::now() - start).count();
            ++engines[result.engine];

            const Check found = check(c, result.text);
            const QString writeIn = c.writeIn.value_or(QString());
            bool wrongLanguage = false;
            // A case that names no language skips this test. English is tested with alreadyIn,
            // other languages with matches.
            if (!writeIn.isEmpty())
                wrongLanguage = writeIn == QStringLiteral("English")
                                    ? !LanguageID::alreadyIn(result.text, writeIn)
                                    : !LanguageID::matches(result.text, writeIn);
            const bool ok = found.missing.isEmpty() && found.forbidden.isEmpty() && !wrongLanguage;
            if (ok) ++passed;
            const QString tag = c.tag.value_or(QStringLiteral("other"));
            // Holds passed and total for the tag. A tag seen for the first time starts at 0 and 0.
            auto& tally = tags[tag];
            tally.first += ok ? 1 : 0;
            tally.second += 1;

            // Comes after the tallies, so passing cases are counted even though they are not
            // printed.
            if (ok && !verbose) continue;
            environment.print((ok ? QStringLiteral("\u2713 #") : QStringLiteral("\u2717 #")) +
                              QString::number(i + 1) + QStringLiteral(" [") + tag + QStringLiteral("] ") +
                              c.raw);
            environment.print(QStringLiteral("    \u2192 [") + result.engine + QStringLiteral("] ") +
                              QString(result.text).replace(QLatin1Char('\n'), QStringLiteral(" \u23ce ")));
            if (!found.missing.isEmpty())
                environment.print(QStringLiteral("    missing: ") + CLI::listLiteral(found.missing));
            if (!found.forbidden.isEmpty())
                environment.print(QStringLiteral("    should not contain: ") +
                                  CLI::listLiteral(found.forbidden));
            if (wrongLanguage) environment.print(QStringLiteral("    not written in ") + writeIn);
        }
    } catch (...) {
        // Restores the settings before passing the exception on, so a failed evaluation does not
        // leave the user with the language of a test case.
        settings.setOutputLanguage(savedOutputLanguage);
        settings.setRegionalFormat(savedRegionalFormat);
        throw;
    }

    environment.print(QStringLiteral("\nby tag:"));
    // By code points: UTF-16 order differs past the surrogates.
    QStringList tagNames = tags.keys();
    std::sort(tagNames.begin(), tagNames.end(),
              [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    for (const QString& tag : tagNames)
        environment.print(QStringLiteral("  %1: %2/%3")
                              .arg(tag, QString::number(tags[tag].first), QString::number(tags[tag].second)));
    QStringList entries;
    for (auto it = engines.begin(); it != engines.end(); ++it)
        entries << CLI::quoted(it.key()) + QStringLiteral(": ") + QString::number(it.value());
    const QString map = entries.isEmpty()
                            ? QStringLiteral("[:]")
                            : QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
    // Whole milliseconds, rounded down: 1000 ms over 3 cases gives 333. An empty file gives 0
    // instead of a division by zero.
    const qint64 average = cases.isEmpty() ? 0 : totalMs / cases.size();
    environment.print(QStringLiteral("engines: ") + map + QStringLiteral("  avg %1 ms").arg(average));
    environment.print(QStringLiteral("GRAMMAR %1/%2").arg(passed).arg(cases.size()));
    settings.setOutputLanguage(savedOutputLanguage);
    settings.setRegionalFormat(savedRegionalFormat);
}

} // namespace talvoren::GrammarEval

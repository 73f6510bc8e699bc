#pragma once

#include "settings/SharedTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace talvoren {

class AppSettings;

namespace CLI {
struct Environment;
}

// The clean-up evaluation: hand-written raw transcripts run through the dictation clean-up, each
// checked for the phrases it must and must not hold and for the language it must be written in.
namespace GrammarEval {

struct Case {
    QString raw;
    std::optional<QString> app;
    QStringList must;
    QStringList mustNot;
    std::optional<QString> tag;
    std::optional<QString> writeIn;
    std::optional<QString> region;

    // A JSON array of cases; throws std::runtime_error naming the first thing wrong.
    static QList<Case> decodeList(const QByteArray& json);
};

// What a cleaned text lacks and holds of a case's phrases.
struct Check {
    QStringList missing;
    QStringList forbidden;
};
Check check(const Case& c, const QString& cleaned);

// Runs every case of the file at `path` in file order, printing failing cases (all with
// `verbose`) and the tallies. `mode` absent uses the settings' clean-up mode; `paceMs` above 0
// waits that long before every case but the first. Throws what reading or decoding the file
// throws, before any case runs. The output language and regional format are back afterwards.
void run(const QString& path, std::optional<CleanupMode> mode, AppSettings& settings, bool verbose,
         int paceMs, const CLI::Environment& environment);

} // namespace GrammarEval

} // namespace talvoren

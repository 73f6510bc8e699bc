#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace talvoren {

class AppSettings;

namespace CLI {
struct Environment;
}

// The dictation benchmark: recorded cases replayed through the dictation pipeline, each output
// scored by word error rate and formatting checks, optionally beside another tool's outputs.
namespace Benchmark {

// One case of "cases.json".
struct Case {
    QString id;
    std::optional<QString> speak;
    QString reference;
    std::optional<QString> voice;
    std::optional<QStringList> vocab;
    std::optional<QString> app;
    std::optional<QString> region;
    std::optional<QString> writeIn;
    std::optional<QStringList> speaks;
    // Present (even empty) makes a command case: no clip is read.
    std::optional<QString> command;
    std::optional<QString> selection;
    std::optional<QStringList> mustContain;
    std::optional<QStringList> mustNotContain;
    std::optional<QString> mustEndWith;
    std::optional<QString> mustNotEndWith;

    // A JSON array of cases; throws std::runtime_error naming the first thing wrong.
    static QList<Case> decodeList(const QByteArray& json);
};

// The result of one case.
struct Score {
    QString id;
    QString output;
    std::optional<double> wer;
    std::optional<int> errors;
    int referenceWords = 0;
    QString category;
    std::optional<QString> raw;
    std::optional<QString> engine;
    std::optional<qint64> transcribeMs;
    std::optional<qint64> polishMs;
    int checksPassed = 0;
    int checksTotal = 0;
    QStringList failedChecks;
    std::optional<qint64> latencyMs;
};

// "results-talvoren.json": the scores pretty-printed, keys sorted, absent fields left out.
QByteArray resultsJson(const QList<Score>& scores);

struct Edits {
    int errors = 0;
    int words = 0;
};
struct Corpus {
    double corpus = 0; // all errors over all reference words
    double macro = 0;  // the mean of the per-clip rates
    int cases = 0;
};

// A rate as a whole percentage ("7%"), rounded as printf rounds.
QString percent(double rate);

// The words compared: lower case, spoken forms of a few signs, thousands separators dropped.
QStringList normalize(const QString& text);
// Word edit distance of the normalised texts; none when the reference has no words.
std::optional<Edits> edits(const QString& reference, const QString& hypothesis);
// "command", "translation" or "transcription".
QString category(const Case& c);
Score score(const Case& c, const QString& output);
std::optional<Corpus> corpus(const QList<Score>& scores, const QString& category);

// The comparison file: "id: output" lines; later lines win, "#" lines and lines without a colon
// are skipped.
QMap<QString, QString> parseOutputs(const QString& text);
// The whole report. `theirs` is absent without a comparison file.
QString markdown(const QList<Case>& cases, const QList<Score>& ours,
                 const std::optional<QList<std::optional<Score>>>& theirs, const QString& otherName,
                 const QDateTime& now = QDateTime::currentDateTime());

// Runs the corpus in `directory` and writes "REPORT.md" and "results-talvoren.json" into it.
// Main thread; the pipeline calls run off it while the event loop turns. Throws what reading the
// cases or the comparison file and writing the two files throw; the settings the run changes
// are back as they were however it ends.
void run(const QString& directory, const std::optional<QString>& compareFile, AppSettings& settings,
         const CLI::Environment& environment);

} // namespace Benchmark

} // namespace talvoren

/*
 * Replays the benchmark cases one after another through the dictation pipeline, scores and times
 * each, and writes the report and the JSON results. Every case first puts its own language and
 * region into the shared settings, from which the pipeline snapshots are then taken, so cases must
 * not overlap. A case that throws is scored with its error text as the output, and the run goes
 * on. A guard object restores the settings at the end, and comparison with another tool happens
 * only after the replay.
 */
#include "eval/Benchmark.h"

#include "cli/CLI.h"
#include "dictation/Pipeline.h"
#include "platform/Folders.h"
#include "settings/AppSettings.h"
#include "speech/AudioRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace talvoren::Benchmark {

namespace {

using Clock = CLI::Clock;

const QString warning = QStringLiteral("\u26a0\ufe0e ");

qint64 msBetween(Clock::time_point from, Clock::time_point to) {
    // The cast drops fractions, so anything under a millisecond counts as 0.
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// The five settings a run changes, put back however it ends.
class SavedSettings {
public:
    // Reads the values at construction, so it must be created before the first change. It keeps a
    // reference, so the settings must outlive it.
    explicit SavedSettings(AppSettings& settings)
        : m_settings(settings), m_outputLanguage(settings.outputLanguage()),
          m_regionalFormat(settings.regionalFormat()), m_spokenLanguages(settings.spokenLanguages()),
          m_language(settings.language()), m_indicSpeech(settings.indicSpeech()) {}
    // Also runs while an exception unwinds the run, which is how a failed write still leaves the
    // user's settings as they were.
    ~SavedSettings() {
        m_settings.setOutputLanguage(m_outputLanguage);
        m_settings.setRegionalFormat(m_regionalFormat);
        m_settings.setSpokenLanguages(m_spokenLanguages);
        m_settings.setLanguage(m_language);
        m_settings.setIndicSpeech(m_indicSpeech);
    }
    // A copy would write the same values back a second time, at the end of its own scope.
    SavedSettings(const SavedSettings&) = delete;
    SavedSettings& operator=(const SavedSettings&) = delete;

private:
    AppSettings& m_settings;
    QString m_outputLanguage;
    RegionalFormat m_regionalFormat;
    QStringList m_spokenLanguages;
    QString m_language;
    bool m_indicSpeech;
};

// The context of a case's target field: only its application, the name after the last dot.
FocusContext contextFor(const std::optional<QString>& app) {
    FocusContext context;
    if (app) {
        context.bundleID = *app;
        // "com.example.Mail" gives "Mail". Without a dot lastIndexOf returns -1, so the cut starts
        // at 0 and keeps the whole name.
        context.appName = app->mid(app->lastIndexOf(QLatin1Char('.')) + 1);
    }
    return context;
}

Score runCase(const Case& c, const QDir& folder, AppSettings& settings, const CLI::Environment& environment) {
    // All three settings are written for every case, with defaults where the case is silent, so
    // nothing carries over from the case before.
    settings.setOutputLanguage(c.writeIn.value_or(QString()));
    // A missing region and one that matches no known format both end as "none".
    settings.setRegionalFormat(
        fromRaw<RegionalFormat>(c.region.value_or(QString())).value_or(RegionalFormat::none));
    settings.setSpokenLanguages(c.speaks.value_or(QStringList{QStringLiteral("en"), QStringLiteral("hi")}));
    // The overall latency counts from here, so for a clip it includes loading and trimming, which
    // the transcription time leaves out.
    const Clock::time_point caseStart = Clock::now();

    QString output;
    std::optional<QString> raw;
    std::optional<QString> engine;
    std::optional<qint64> transcribeMs;
    std::optional<qint64> polishMs;
    const QStringList vocabulary = c.vocab.value_or(QStringList());
    try {
        if (c.command) {
            const FocusContext context;
            // Taken after the case's settings are in place, so the snapshot reflects them.
            const Pipeline::Settings snapshot = Pipeline::Settings::from(settings, context);
            const QString instruction = *c.command;
            const QString selection = c.selection.value_or(QString());
            // The lambda captures locals by reference, which holds because awaitResult hands back
            // the result itself and they are still in scope until then.
            output = CLI::awaitResult<QString>(
                [&] { return Pipeline::command(instruction, selection, context, snapshot); });
        } else {
            const QString clip = folder.filePath(QStringLiteral("audio/") + c.id + QStringLiteral(".m4a"));
            // Transcription uses settings taken without a target field; the application's context
            // comes in only for the polishing below.
            const Pipeline::Settings plain = Pipeline::Settings::from(settings);
            // Each case is a dictated take.
            const Samples samples = CLI::awaitResult<Samples>([&] {
                return AudioRecorder::trimSilence(AudioRecorder::load(clip, AudioRecorder::takeCeiling()))
                    .samples;
            });
            const Clock::time_point transcribeStart = Clock::now();
            const Transcript transcript = CLI::awaitResult<Transcript>(
                [&] { return Pipeline::transcribe(samples, plain, false, vocabulary, QString()); });
            const Clock::time_point polishStart = Clock::now();
            // One clock reading ends this stage and starts the next, so no time falls between
            // them.
            transcribeMs = msBetween(transcribeStart, polishStart);
            raw = transcript.text;
            engine = transcript.engine;
            // Scores the transcript as it came, without polishing. The polish time is still set,
            // but covers almost nothing.
            if (environment.variable("TALVOREN_BENCH_RAW") == QStringLiteral("1")) {
                output = transcript.text;
            } else {
                const FocusContext context = contextFor(c.app);
                const Pipeline::Settings snapshot = Pipeline::Settings::from(settings, context);
                output = CLI::awaitResult<CleanupResult>([&] {
                             return Pipeline::polish(transcript.text, context, snapshot, std::nullopt,
                                                     vocabulary, false);
                         }).text;
            }
            polishMs = msBetween(polishStart, Clock::now());
        }
    } catch (...) {
        // The error text becomes the output, so the failure shows in the report and is scored like
        // any other. Stage values are cleared because a stage may have finished before the throw,
        // and its time would otherwise enter the medians.
        output = warning + CLI::describe(std::current_exception());
        raw.reset();
        engine.reset();
        transcribeMs.reset();
        polishMs.reset();
    }

    Score s = score(c, output);
    s.raw = raw;
    s.engine = engine;
    s.transcribeMs = transcribeMs;
    s.polishMs = polishMs;
    // Set on every path, failed cases included; progressLine reads it without a check.
    s.latencyMs = msBetween(caseStart, Clock::now());
    return s;
}

QString progressLine(const Score& s) {
    // The multi-argument form fills all three places in one pass, so a "%2" inside an id is left
    // as it is.
    return QStringLiteral("  %1: %2/%3 checks, WER ")
               .arg(s.id, QString::number(s.checksPassed), QString::number(s.checksTotal)) +
           (s.wer ? percent(*s.wer) : QStringLiteral("n/a")) + QStringLiteral(", %1 ms").arg(*s.latencyMs);
}

// Scores the other tool's outputs by the same rules as ours. The result has one entry per case in
// case order, with an empty one where there is no output, because the report looks entries up by
// position.
QList<std::optional<Score>> compare(const QList<Case>& cases, const QString& path,
                                    const CLI::Environment& environment) {
    const QMap<QString, QString> outputs = parseOutputs(CLI::readText(path));
    QList<std::optional<Score>> theirs;
    int compared = 0;
    for (const Case& c : cases) {
        // An id that is absent and one left blank both give an empty text here.
        const QString output = outputs.value(c.id);
        if (output.isEmpty()) {
            theirs << std::nullopt;
            continue;
        }
        theirs << score(c, output);
        ++compared;
    }
    const QString name = QFileInfo(path).fileName();
    // An empty comparison is only reported, not thrown, so the report is still written.
    if (compared == 0)
        environment.print(
            QStringLiteral("\n") + warning + name +
            QStringLiteral(" has no outputs yet. Paste the other app's result after each id, then run "
                           "again.\n"));
    else if (compared < cases.size())
        environment.print(
            QStringLiteral("\nNote: comparing %1 of %2 cases (the rest of ").arg(compared).arg(cases.size()) +
            name + QStringLiteral(" is blank).\n"));
    return theirs;
}

void write(const QString& path, const QByteArray& bytes) {
    // Whole or not at all: a full disk leaves the last run's file, and the run fails.
    QString why;
    if (!Folders::writeNamedFile(path, bytes, 0644, &why)) throw std::runtime_error(why.toStdString());
}

} // namespace

void run(const QString& directory, const std::optional<QString>& compareFile, AppSettings& settings,
         const CLI::Environment& environment) {
    const QDir folder(QDir::cleanPath(QFileInfo(directory).absoluteFilePath()));
    // Read before the settings are touched, so a faulty case file ends the run with nothing
    // changed.
    const QList<Case> cases = Case::decodeList(CLI::readFile(folder.filePath(QStringLiteral("cases.json"))));

    // Needs its name: an unnamed temporary would be destroyed at once and restore the settings
    // before the run began.
    const SavedSettings saved(settings);
    settings.setLanguage(QString());
    // When the variable is not set the user's own choice stands; any value other than "1" turns
    // the setting off.
    if (const std::optional<QString> indic = environment.variable("TALVOREN_INDIC"))
        settings.setIndicSpeech(*indic == QStringLiteral("1"));

    QList<Score> ours;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        // Spaced out so the provider's rate limits do not colour the latencies.
        if (i > 0) environment.sleep(1.5);
        // Adds exactly one score per case, in order, as the report requires.
        ours << runCase(cases[i], folder, settings, environment);
        environment.print(progressLine(ours.last()));
    }

    std::optional<QList<std::optional<Score>>> theirs;
    QString otherName;
    if (compareFile) {
        // Comes after the replay and before the writes, so a comparison file that cannot be read
        // ends the run with neither result file replaced.
        theirs = compare(cases, *compareFile, environment);
        // Only the last suffix goes: "other.v2.txt" heads its column as "other.v2".
        otherName = QFileInfo(*compareFile).completeBaseName();
    }

    const QString report = markdown(cases, ours, theirs, otherName);
    const QString reportPath = folder.filePath(QStringLiteral("REPORT.md"));
    write(reportPath, report.toUtf8());
    // Written second, so a failure on the report leaves the previous results file in place.
    write(folder.filePath(QStringLiteral("results-talvoren.json")), resultsJson(ours));
    environment.print(QStringLiteral("\n") + report);
    environment.print(QStringLiteral("Saved ") + reportPath);
}

} // namespace talvoren::Benchmark

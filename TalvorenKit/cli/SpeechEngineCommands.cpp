// The commands that drive the speech engines directly: the provider's model list, the on-device
// Whisper model and the Indian-languages recogniser.
#include "cli/Commands.h"

#include "cleanup/VocabularyFix.h"
#include "platform/Folders.h"
#include "settings/AppSettings.h"
#include "settings/TextBlanks.h"
#include "speech/AudioRecorder.h"
#include "speech/IndicSpeech.h"
#include "speech/OpenAICompatible.h"
#ifdef TALVOREN_HAVE_ONNXRUNTIME
#include "speech/OnDeviceWhisper.h"
#endif

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

namespace talvoren::CLI {

namespace {

// Gives a number for the results file and the median, cut to whole milliseconds: 1.9 ms counts as
// 1.
qint64 millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The audio files of a folder, or the one path given.
QStringList indicInputs(const QString& path, bool isFolder) {
    if (!isFolder) return {path};
    const QDir dir(path);
    // Qt lists an unreadable folder as empty, so without this check the caller would report that
    // it holds no audio files.
    if (!QFileInfo(path).isReadable())
        throw std::runtime_error(QStringLiteral("Couldn't list the folder %1").arg(path).toStdString());
    QStringList files;
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Letter case counts: "b.M4A" is not taken.
        const QString extension = entry.suffix();
        if (extension == QLatin1String("wav") || extension == QLatin1String("m4a"))
            files << entry.absoluteFilePath();
    }
    // A fixed order makes --limit pick the same leading files on each run. It compares text, not
    // numbers, so "10.wav" comes before "2.wav".
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

void modelsCommand(Run& run, const QString&) {
    // The endpoint as the run's overrides left it.
    const ProviderEndpoint endpoint = run.settings.endpoint();
    QStringList ids = awaitResult<QStringList>([&] { return OpenAICompatible::models(endpoint); });
    // Sorted so that the output does not depend on the order in which the provider lists its
    // models.
    std::sort(ids.begin(), ids.end());
    run.print(ids.join(QLatin1Char('\n')));
}

void whisperLocalCommand(Run& run, const QString& files) {
#ifdef TALVOREN_HAVE_ONNXRUNTIME
    // Every file is heard before the model is fetched: a file that cannot be read is said at once,
    // not after a download or in its place.
    std::vector<Samples> takes;
    // The argument is a comma-separated list, so a path cannot itself contain a comma. Empty parts
    // are dropped: "a.wav,,b.wav" hears two files.
    for (const QString& path : files.split(QLatin1Char(','), Qt::SkipEmptyParts))
        takes.push_back(awaitResult<Samples>([&] {
            return AudioRecorder::trimSilence(AudioRecorder::load(path, AudioRecorder::takeCeiling()))
                .samples;
        }));
    // Started after the files are loaded, so the time printed with "model ready" covers the model
    // alone.
    const Clock::time_point t0 = Clock::now();
    const Environment& environment = run.environment;
    awaitBlocking([&] {
        OnDeviceWhisper::download([&environment](double p) {
            const double q = p * 100;
            // Prints only while the whole percent is a multiple of ten: 0.304 gives 30 and prints,
            // 0.31 gives 31 and stays silent.
            if (std::fmod(std::floor(q), 10.0) == 0)
                environment.print(QString::asprintf("download %.0f%%", q));
        });
    });
    run.print(QStringLiteral("model ready [") + ms(t0) + QLatin1Char(']'));

    QStringList vocabulary;
    // Blanks around each word are removed, so "Acme, Qt" gives "Acme" and "Qt".
    if (const auto words = run.value(QStringLiteral("--vocab")))
        for (const QString& word : words->split(QLatin1Char(',')))
            vocabulary << TextBlanks::trimmedSpacesAndTabs(word);
    const QString language = run.value(QStringLiteral("--lang")).value_or(QString());
    const QStringList spoken = run.settings.spokenLanguages();
    for (const Samples& samples : takes) {
        const Clock::time_point t1 = Clock::now();
        const QString text = awaitResult<QString>(
            [&] { return OnDeviceWhisper::transcribe(samples, language, vocabulary, spoken); });
        run.print(QStringLiteral("whisper-local [") + ms(t1) + QStringLiteral("]: ") + text);
        // The recogniser was already given the vocabulary. This second line shows what the text
        // fix adds on top, so the two can be compared.
        if (!vocabulary.isEmpty())
            run.print(QStringLiteral("  with vocabulary fix: ") + VocabularyFix::apply(text, vocabulary));
    }
#else
    Q_UNUSED(run);
    Q_UNUSED(files);
    throw std::runtime_error("--whisper-local is not available in this build");
#endif
}

void indicDownloadCommand(Run& run, const QString&) {
    // The last ten-percent step printed. Starting at -1 makes the very first call print, even at
    // 0%, and the atomic exchange stays correct if calls come from different threads.
    std::atomic<int> lastTens{-1};
    const Environment& environment = run.environment;
    awaitBlocking([&] {
        IndicSpeech::download([&](double p) {
            const int percent = int(p * 100);
            // Prints once on entering each step of ten: after 25%, 31% prints because 3 differs
            // from 2, and 35% is then silent.
            if (lastTens.exchange(percent / 10) == percent / 10) return;
            environment.print(QString::number(percent) + QLatin1Char('%'));
        });
    });
    // The download returning is not taken as proof; the installed state is checked on its own
    // before success is printed.
    if (!IndicSpeech::isInstalled()) {
        run.printError(QStringLiteral("\u2717 not installed"));
        throw ReportedFailure();
    }
    run.print(QStringLiteral("\u2713 installed at ") + IndicSpeech::folder());
}

void indicCommand(Run& run, const QString& path) {
    const QString language = run.value(QStringLiteral("--lang")).value_or(QStringLiteral("hi"));
    const bool isFolder = QFileInfo(path).isDir();
    const QStringList files = indicInputs(path, isFolder);
    qsizetype limit = files.size();
    // "0" hears no file, a negative count is refused, and a value that is not a whole number is
    // ignored, which leaves all files in.
    if (const auto given = run.value(QStringLiteral("--limit"))) {
        bool whole = false;
        const qlonglong n = given->toLongLong(&whole);
        if (whole && n < 0) throw std::runtime_error("--limit needs a count of 0 or more");
        if (whole) limit = qsizetype(n);
    }
    // A limit above the number of files is cut down to it: 50 with 12 files gives 12.
    const qsizetype total = std::min(limit, files.size());
    // A folder's results go into it: refused before any file is heard when they cannot, and a
    // folder with nothing to hear gets no results file.
    const QString out = QDir(path).filePath(QStringLiteral("indic-results.json"));
    if (isFolder) {
        if (files.isEmpty())
            throw std::runtime_error(
                QStringLiteral("%1 holds no audio files (.wav or .m4a)").arg(path).toStdString());
        checkOutput(out);
    }

    QJsonArray results;
    std::vector<qint64> times;
    for (qsizetype i = 0; i < total; ++i) {
        const QString& file = files[i];
        const Samples samples =
            awaitResult<Samples>([&] { return AudioRecorder::load(file, AudioRecorder::takeCeiling()); });
        // Started after loading, so the milliseconds measure recognition and not the reading of
        // the file.
        const Clock::time_point start = Clock::now();
        const QString text = awaitResult<QString>([&] { return IndicSpeech::transcribe(samples, language); });
        const qint64 elapsed = millisecondsSince(start);
        results.append(QJsonObject{{QStringLiteral("id"), QFileInfo(file).fileName()},
                                   {QStringLiteral("output"), text},
                                   {QStringLiteral("ms"), elapsed}});
        times.push_back(elapsed);
        // A folder run reports only its 1st, 26th, 51st file and so on, to keep the output short;
        // a single file is always reported.
        if (!isFolder || results.size() % 25 == 1)
            run.print(
                QStringLiteral("%1/%2 %3 ms: %4").arg(results.size()).arg(total).arg(elapsed).arg(text));
    }
    // For a single file the line printed above is the whole result, and no file is written.
    if (!isFolder) return;

    // What was heard in the recordings: readable by the user only.
    QString why;
    if (!Folders::writeOwnFile(out, QJsonDocument(results).toJson(QJsonDocument::Indented), &why))
        throw std::runtime_error(why.toStdString());
    // Reached when the limit is 0, since an empty folder was refused earlier. The results file
    // then holds an empty array, and the median below would have no element to read.
    if (times.empty()) {
        run.print(QStringLiteral("no audio files processed \u00b7 wrote ") + out);
        return;
    }
    std::sort(times.begin(), times.end());
    // With an even count this is the upper of the two middle values: 10, 20, 30 and 40 give 30.
    run.print(QStringLiteral("median %1 ms \u00b7 wrote %2").arg(times[times.size() / 2]).arg(out));
}

} // namespace talvoren::CLI

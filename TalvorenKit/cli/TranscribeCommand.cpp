/*
 * Runs one audio file through the dictation pipeline and prints each stage. The file is loaded and
 * trimmed, the trimmed samples are transcribed, and the raw text is polished with the same
 * settings and vocabulary. Every stage feeds the next, so an exception in one ends the command
 * before the later ones print.
 */
#include "cli/Commands.h"

#include "dictation/Pipeline.h"
#include "speech/AudioRecorder.h"

namespace talvoren::CLI {

void transcribeCommand(Run& run, const QString& path) {
    // Terms stay exactly as written: a space after a comma begins the next term.
    QStringList vocabulary;
    if (const auto terms = run.value(QStringLiteral("--vocab"))) vocabulary = terms->split(QLatin1Char(','));
    std::optional<CleanupMode> mode;
    if (const auto name = run.value(QStringLiteral("--cleanup"))) mode = fromRaw<CleanupMode>(*name);

    // Heard as one dictation: no longer than a take.
    const Samples loaded =
        awaitResult<Samples>([&] { return AudioRecorder::load(path, AudioRecorder::takeCeiling()); });
    const AudioRecorder::Trimmed trimmed = AudioRecorder::trimSilence(loaded);
    // A sample count divided by the rate gives seconds; the cast keeps the fraction that integer
    // division would drop.
    const double trimmedSeconds = double(trimmed.samples.size()) / AudioRecorder::sampleRate;
    run.print(QString::asprintf("audio: %.2fs \u2192 trimmed %.2fs (voiced %.2fs)",
                                double(loaded.size()) / AudioRecorder::sampleRate, trimmedSeconds,
                                trimmed.voicedSeconds));
    // Only recordings over ten seconds after trimming are encoded for the size comparison: 12 s
    // cut to 9 s prints no sizes. The KB figures are rounded down, so 2047 bytes show as 1.
    if (trimmedSeconds > 10.0) {
        const QByteArray aac = awaitResult<QByteArray>([&] { return AudioRecorder::m4a(trimmed.samples); });
        const QByteArray wav = AudioRecorder::wav(trimmed.samples);
        run.print(QStringLiteral("upload size: wav %1 KB, aac %2 KB").arg(wav.size() / 1024).arg(aac.size() / 1024));
    }

    const Pipeline::Settings settings = Pipeline::Settings::from(run.settings, run.focus);
    const bool forceLocal = run.has(QStringLiteral("--local"));
    const Environment& environment = run.environment;
    // The clock starts after loading and trimming, so the time printed with the raw text covers
    // transcription alone.
    auto start = Clock::now();
    const Transcript transcript = awaitResult<Transcript>([&] {
        return Pipeline::transcribe(trimmed.samples, settings, forceLocal, vocabulary, QString(),
                                    [&](const QString& status) { environment.print(QStringLiteral("status: ") + status); });
    });
    run.print(QStringLiteral("raw [%1, %2] (detected: %3): %4")
                  .arg(transcript.engine, ms(start),
                       transcript.language ? transcript.language->name() : QStringLiteral("?"), transcript.text));

    // Restarted so the second time covers only the polishing, not the transcription before it.
    start = Clock::now();
    const FocusContext context = run.focus;
    const CleanupResult result = awaitResult<CleanupResult>(
        [&] { return Pipeline::polish(transcript.text, context, settings, mode, vocabulary, false); });
    run.print(QStringLiteral("final [%1, %2]: ").arg(result.engine, ms(start)) +
              quoted(context.spaced(result.text, false)));
}

} // namespace talvoren::CLI

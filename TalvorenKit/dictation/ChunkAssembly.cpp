/*
 * Joins the texts of chunks transcribed earlier with a transcription of the remaining audio.
 * assemble() starts the tail on a worker thread first and then waits for the chunks in order, so
 * the two overlap. It gives all or nothing: one failure or one foreign-looking text yields no
 * transcript.
 */
#include "dictation/ChunkAssembly.h"

#include "cleanup/TextHelpers.h"
#include "speech/LanguageID.h"
#include "speech/Transcriber.h"

#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace talvoren::ChunkAssembly {

namespace {

constexpr double minimumVoicedSeconds = 0.2;

} // namespace

// The tail counts as one more piece, also when it was too quiet to send.
QString engineLabel(const QString& model, qsizetype chunkCount) {
    return QStringLiteral("%1 (\u00d7%2 streamed)").arg(model).arg(chunkCount + 1);
}

std::optional<Transcript> assemble(const QList<QFuture<QString>>& chunks, const Samples& tail,
                                   const Inputs& inputs, TailTranscriber transcribeTail,
                                   ForeignCheck looksForeign) {
    if (!transcribeTail) {
        transcribeTail = [](const Samples& samples, const ProviderEndpoint& endpoint,
                            const QStringList& vocabulary, const CancellationToken& cancel) {
            return Transcriber::stripHallucinations(
                Transcriber::transcribe(samples, endpoint, vocabulary, cancel));
        };
    }
    if (!looksForeign) {
        looksForeign = [](const QString& text, const QStringList& hints) {
            return LanguageID::looksForeign(text, hints);
        };
    }

    const AudioRecorder::Trimmed trimmed = AudioRecorder::trimSilence(tail);
    CancellationToken cancel;
    QFuture<QString> tailWork;
    if (trimmed.voicedSeconds > minimumVoicedSeconds) {
        // The worker captures copies, so it refers to nothing the caller owns.
        tailWork = QtConcurrent::run([samples = trimmed.samples, inputs, transcribeTail, cancel] {
            return transcribeTail(samples, inputs.endpoint, inputs.dictionary, cancel);
        });
    }

    QStringList texts;
    for (const QFuture<QString>& chunk : chunks) {
        try {
            texts << QFuture<QString>(chunk).result();
        } catch (...) {
            // The chunks after a failed one are not awaited; the tail is stopped and waited for.
            cancel.cancel();
            // waitForFinished() rethrows the tail's exception, which must not leave this function.
            try {
                if (tailWork.isValid()) tailWork.waitForFinished();
            } catch (...) {
                // The tail's own end (cancelled, most likely) is of no interest any more.
            }
            return std::nullopt;
        }
    }
    try {
        // tailWork stays invalid when the tail was too quiet, and there is no result to ask it
        // for; an empty text stands in.
        texts << (tailWork.isValid() ? tailWork.result() : QString());
    } catch (...) {
        return std::nullopt;
    }

    for (const QString& text : texts)
        if (looksForeign(text, inputs.spokenLanguages)) return std::nullopt;

    QStringList kept;
    // Blank texts are dropped so that join() leaves no double spaces: "a", "" and "b" become "a
    // b".
    for (const QString& text : texts) {
        const QString trimmedText = TextHelpers::trimBlanks(text);
        if (!trimmedText.isEmpty()) kept << trimmedText;
    }
    return Transcript{kept.join(QLatin1Char(' ')),
                      engineLabel(Transcriber::answeringModel(inputs.endpoint), chunks.size()), std::nullopt};
}

} // namespace talvoren::ChunkAssembly

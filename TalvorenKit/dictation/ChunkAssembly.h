#pragma once

#include "dictation/Pipeline.h"
#include "platform/Cancellation.h"
#include "settings/ProviderEndpoint.h"
#include "speech/AudioRecorder.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace talvoren {

// The transcript of a take cut into chunks while the user spoke: the chunk transcripts made
// meanwhile plus a transcription of the audio after the last cut. Blocks; runs beside the main
// thread.
namespace ChunkAssembly {

// Transcribes the tail; throws what the cloud engine throws, Cancelled once `cancel` is.
using TailTranscriber =
    std::function<QString(const Samples& samples, const ProviderEndpoint& endpoint,
                          const QStringList& vocabulary, const CancellationToken& cancel)>;
// Whether a text is plainly in none of the user's languages.
using ForeignCheck = std::function<bool(const QString& text, const QStringList& hints)>;

struct Inputs {
    ProviderEndpoint endpoint;
    QStringList dictionary;
    QStringList spokenLanguages;
};

// "model (×3 streamed)" for two chunks.
QString engineLabel(const QString& model, qsizetype chunkCount);

// The joined transcript, or none when any chunk or the tail failed or any text looks foreign:
// the caller then transcribes the whole recording. Texts are awaited in cut order while the
// tail is transcribed; a tail of 0.2 voiced seconds or less is not sent. Never throws.
// Empty `transcribeTail` and `looksForeign` use the cloud transcriber and the language check.
std::optional<Transcript> assemble(const QList<QFuture<QString>>& chunks, const Samples& tail,
                                   const Inputs& inputs, TailTranscriber transcribeTail = {},
                                   ForeignCheck looksForeign = {});

} // namespace ChunkAssembly

} // namespace talvoren

#pragma once

#include "platform/Cancellation.h"
#include "settings/ProviderEndpoint.h"
#include "speech/AudioRecorder.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace talvoren {

// Cloud speech-to-text over the provider's "/audio/transcriptions" endpoint, and the clean-up of
// any engine's transcript. Every transcription blocks (uploads, waits between retries): run it
// off the main thread. Several may run at once; they share only the HTTP client and
// lastLanguage().
namespace Transcriber {

// A timed piece of transcript from the on-device engines; times in seconds from the start.
struct Segment {
    double start = 0;
    QString text;
    std::optional<double> end;

    bool operator==(const Segment&) const = default;
};

// The cloud's timed results.
struct TimedSegment {
    double start = 0;
    double end = 0;
    QString text;
    friend bool operator==(const TimedSegment&, const TimedSegment&) = default;
};

struct Word {
    double start = 0;
    QString word;
    friend bool operator==(const Word&, const Word&) = default;
};

struct Timed {
    QList<TimedSegment> segments;
    QList<Word> words;
};

// The text of a recording (16 kHz mono), trimmed. Quiet takes are raised first; takes over 10 s
// go as AAC, others (and AAC the provider refuses with a 400) as WAV. Network errors, 429 and
// 5xx are retried after 0.4 s and 1.2 s. When the provider no longer serves the model, one
// replacement from its model list is reported through ModelResolver's hook and tried once.
// Throws APIError, HttpError or Cancelled.
QString transcribe(const Samples& samples, const ProviderEndpoint& endpoint, const QStringList& vocabulary,
                   const CancellationToken& cancel = {});

// The model that answers for `endpoint`: the replacement this process found when the provider
// stopped serving the endpoint's model, else the endpoint's own. Labels name what answered.
QString answeringModel(const ProviderEndpoint& endpoint);

// Segments and words of an encoded audio file (a meeting's M4A) `clipSeconds` long, sent under
// its own name with the type of its extension; their times are kept within the clip. One retry
// after 0.8 s on network errors, 429 and 5xx. Leaves lastLanguage() alone.
Timed transcribeTimed(const QByteArray& data, const QString& filename, double clipSeconds,
                      const ProviderEndpoint& endpoint, const QStringList& vocabulary,
                      const CancellationToken& cancel = {});

// The text of an audio or video file the user picked, sent as it is (Opus under an .ogg name).
// Retried like transcribe(); sets lastLanguage().
QString transcribeFile(const QByteArray& data, const QString& filename, const ProviderEndpoint& endpoint,
                       const QStringList& vocabulary, const CancellationToken& cancel = {});
// The most bytes one upload may hold: providers refuse a larger file, but only once it is sent.
inline constexpr qint64 uploadLimit = 25165824;

// As above, the bytes read from the file at `path` while they are sent, so that hours of audio
// never lie in memory whole; each try reads the file again. Also throws std::runtime_error
// naming the file when it cannot be read or holds more than uploadLimit, before any of it is sent.
QString transcribeFileAt(const QString& path, const QString& filename, const ProviderEndpoint& endpoint,
                         const QStringList& vocabulary, const CancellationToken& cancel = {});

// Whether a failure means the network or the provider is unwell (transport errors, 429, any
// status from 500), so that another engine may take over.
bool isNetworkError(const std::exception& error);

// The transcript without the stock phrases speech models invent (video outros, subtitle
// credits), trimmed.
QString stripHallucinations(const QString& text);

// The prompt of a dictation: the script hint of the spoken language, then the first 60 of the
// vocabulary terms as a list; none when both are absent.
std::optional<QString> prompt(const QString& language, const QStringList& vocabulary);
// "Vocabulary: a, b, c." of the first 80 non-blank terms; none without terms.
std::optional<QString> vocabularyPrompt(const QStringList& terms);

// The language code of the last successful upload, process-wide; the dictation pipeline clears
// it before a cloud transcription and reads it afterwards.
std::optional<QString> lastLanguage();
void setLastLanguage(const std::optional<QString>& code);

// Lower-case extensions whose files providers accept as they are.
const QSet<QString>& directUploadExtensions();

// How a transcription waits before a retry. The default waits for real and ends the wait with
// Cancelled as soon as the token is cancelled; tests put in one that only records the waits.
using RetryWait = std::function<void(std::chrono::milliseconds duration, const CancellationToken& cancel)>;
// Replaces the wait for every transcription; returns the one it replaced.
RetryWait setRetryWait(RetryWait wait);
// The default wait.
void realRetryWait(std::chrono::milliseconds duration, const CancellationToken& cancel);

} // namespace Transcriber

} // namespace talvoren

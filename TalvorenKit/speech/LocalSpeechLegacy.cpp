// The system recogniser path of LocalSpeech: permission, recogniser choice, chunking at quiet
// points and recognition of each chunk through a temporary WAV file.
#include "speech/LocalSpeech.h"

#include "platform/AudioCodec.h"
#include "platform/Folders.h"

#include <QFile>
#include <QUuid>

#include <condition_variable>
#include <mutex>

namespace talvoren::LocalSpeech {

namespace {

constexpr int rate = AudioRecorder::sampleRate;
// Vocabulary beyond the first 100 entries is not sent, so the caller's order decides which words
// help.
constexpr qsizetype maxVocabulary = 100;
constexpr double segmentPause = 0.9;
// Both are counted in samples. The step is half the window, so neighbouring windows overlap and a
// window's middle lies one step after its start.
constexpr size_t quietWindow = 4800;
constexpr size_t quietStep = 2400;

// For these codes recognize returns no transcription instead of throwing, so a chunk without words
// doesn't fail the whole recording.
bool meansNoText(int code) {
    return code == 203 || code == 301 || code == 1110;
}

// Waits for the first answer of a recognition task; later callbacks find `done` set and are ignored.
std::optional<SpeechTranscription> recognize(SpeechRecognizer& recognizer,
                                             const SpeechRecognizer::FileRequest& request) {
    // Shared with the callback, so a late answer still finds live memory after recognize has
    // returned or thrown.
    struct Waiter {
        std::mutex lock;
        std::condition_variable wake;
        bool done = false;
        std::optional<SpeechTranscription> transcription;
        std::optional<SpeechRecognitionError> error;
    };
    auto waiter = std::make_shared<Waiter>();
    recognizer.recognitionTask(request, [waiter](const std::optional<SpeechRecognizer::Result>& result,
                                                 const std::optional<SpeechRecognitionError>& error) {
        std::lock_guard lock(waiter->lock);
        if (waiter->done) return;
        if (result && result->isFinal) {
            waiter->transcription = result->bestTranscription;
        } else if (error) {
            if (!meansNoText(error->code())) waiter->error = error;
        } else {
            // A partial result without an error ends up here and keeps the caller waiting; only a
            // final result or an error finishes the wait.
            return;
        }
        waiter->done = true;
        waiter->wake.notify_all();
    });
    std::unique_lock lock(waiter->lock);
    // The predicate covers an answer that came before the wait began as well as spurious wake-ups.
    waiter->wake.wait(lock, [&] { return waiter->done; });
    if (waiter->error) throw *waiter->error;
    return waiter->transcription;
}

} // namespace

bool requestAuthorization() {
    auto service = SpeechRecognizers::shared();
    switch (service->authorizationStatus()) {
    case SpeechRecognizers::Authorization::authorized:
        return true;
    case SpeechRecognizers::Authorization::notDetermined:
        return service->requestAuthorization() == SpeechRecognizers::Authorization::authorized;
    case SpeechRecognizers::Authorization::denied:
    case SpeechRecognizers::Authorization::restricted:
        return false;
    }
    return false;
}

// Null only when the service has neither the language nor US English, so callers must check.
std::shared_ptr<SpeechRecognizer> legacyRecognizer(const QString& language) {
    auto service = SpeechRecognizers::shared();
    if (auto recognizer = service->recognizer(language)) return recognizer;
    // A language the system has no model for is still heard, in US English, rather than failing the
    // take; the settings status names the language as not supported.
    return service->recognizer(QStringLiteral("en-US"));
}

// Works from front to back, seeking each cut between minSeconds and maxSeconds after the last one.
// With 40 and 55, a 100 s recording whose quietest window is centred at 47 s gives 0 to 47 and 47
// to 100, as the remaining 53 s fit. The chunks are views without gap or overlap, so the samples
// must outlive them.
std::vector<Chunk> chunks(std::span<const float> samples, double maxSeconds, double minSeconds) {
    const size_t longest = static_cast<size_t>(maxSeconds * rate);
    const size_t searchFrom = static_cast<size_t>(minSeconds * rate);
    std::vector<Chunk> out;
    // An empty recording also ends here, as one empty chunk, so the result has at least one
    // element.
    if (samples.size() <= longest) {
        out.push_back({0, samples});
        return out;
    }
    size_t start = 0;
    while (samples.size() - start > longest) {
        // This hard cut stands when no whole window fits between the two bounds.
        size_t cut = start + longest;
        float best = 0;
        bool found = false;
        // More than `longest` samples remain here, so a window ending by start + longest stays
        // inside the recording.
        for (size_t first = start + searchFrom; first + quietWindow <= start + longest; first += quietStep) {
            float energy = 0;
            for (size_t i = first; i < first + quietWindow; ++i)
                energy += samples[i] * samples[i];
            // Strictly less, so the earliest of equally quiet windows wins: in pure silence the
            // cut falls just after the lower bound.
            if (!found || energy < best) {
                best = energy;
                // The middle of the window, leaving quiet on both sides of the cut.
                cut = first + quietStep;
                found = true;
            }
        }
        out.push_back({double(start) / rate, samples.subspan(start, cut - start)});
        start = cut;
    }
    out.push_back({double(start) / rate, samples.subspan(start)});
    return out;
}

// Words at 0.0 to 0.4 and 0.5 to 0.9 join into one segment; a next word at 2.0 comes 1.1 s after
// the previous end and opens another. With an offset of 47 the segments start at 47.0 and 49.0. A
// gap of exactly segmentPause splits as well.
std::vector<Transcriber::Segment> timedSegments(const SpeechTranscription& transcription, double offset) {
    std::vector<Transcriber::Segment> out;
    QString running;
    double runningStart = 0;
    double previousEnd = -1.0;
    for (const SpeechTranscription::Word& word : transcription.segments) {
        if (!running.isEmpty() && word.timestamp - previousEnd >= segmentPause) {
            out.push_back({offset + runningStart, running, std::nullopt});
            running.clear();
            runningStart = word.timestamp;
        } else if (running.isEmpty()) {
            runningStart = word.timestamp;
        }
        if (!running.isEmpty()) running += QLatin1Char(' ');
        running += word.substring;
        previousEnd = word.timestamp + word.duration;
    }
    if (!running.isEmpty()) out.push_back({offset + runningStart, running, std::nullopt});
    return out;
}

LegacyResult legacyTranscribe(std::span<const float> samples, const QString& language,
                              const QStringList& vocabulary) {
    // Checked before the recogniser is looked up, so a refused permission is reported as that and
    // not as an unavailable engine.
    if (!requestAuthorization()) throw LocalSpeechError::notAuthorized();
    auto recognizer = legacyRecognizer(language);
    if (!recognizer || !recognizer->isAvailable()) throw LocalSpeechError::unavailable();

    QStringList texts;
    LegacyResult result;
    for (const Chunk& chunk : chunks(samples, 55, 40)) {
        // In the user's private temporary folder: the recording is nobody else's to read.
        const QString name = QStringLiteral("talvoren-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".wav");
        const QString path = Folders::createPrivateTempFile(name);
        if (path.isEmpty())
            throw AudioFileError(QStringLiteral("Could not create the temporary file %1").arg(name));
        QFile file(path);
        const QByteArray wav = AudioRecorder::wav(Samples(chunk.samples.begin(), chunk.samples.end()));
        // The flush brings a full disk to light here, before the recogniser could read a cut-off
        // file. The reason is read before close, which can clear it.
        if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size() || !file.flush()) {
            const QString reason = file.errorString();
            file.close();
            QFile::remove(path);
            throw AudioFileError(QStringLiteral("Could not write %1: %2").arg(path, reason));
        }
        file.close();

        SpeechRecognizer::FileRequest request;
        request.audioFile = path;
        request.shouldReportPartialResults = false;
        request.addsPunctuation = true;
        request.contextualStrings = vocabulary.mid(0, maxVocabulary);
        // A recogniser that can work on the device is made to, so the audio isn't sent out;
        // otherwise the service may be used.
        request.requiresOnDeviceRecognition = recognizer->supportsOnDeviceRecognition();

        std::optional<SpeechTranscription> transcription;
        // Removes the recording on failure too, then passes the error on. Text from earlier chunks
        // is lost with it.
        try {
            transcription = recognize(*recognizer, request);
        } catch (...) {
            QFile::remove(path);
            throw;
        }
        if (transcription) {
            texts << transcription->formattedString;
            // The chunk's offset turns times within the chunk into times within the whole
            // recording.
            for (auto& segment : timedSegments(*transcription, chunk.offset))
                result.segments.push_back(segment);
        }
        QFile::remove(path);
    }
    // Trimming removes the spaces that empty texts leave at either end. If no chunk had words the
    // text is empty, which is not an error.
    result.text = texts.join(QLatin1Char(' ')).trimmed();
    return result;
}

} // namespace talvoren::LocalSpeech

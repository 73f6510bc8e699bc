#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvoren {

// What a recogniser heard: the text and its words, timed in seconds from the start of the audio.
struct SpeechTranscription {
    struct Word {
        QString substring;
        double timestamp = 0;
        double duration = 0;
    };
    QString formattedString;
    std::vector<Word> segments;
};

// An error of the recogniser, with the numeric code the speech service gives it.
class SpeechRecognitionError : public std::exception {
public:
    // The codes that mean "nothing was said" rather than a failure.
    static constexpr int noSpeechDetected = 1110;

    SpeechRecognitionError(int code, QString message)
        : m_code(code), m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    int code() const { return m_code; }
    QString message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_code;
    QString m_message;
    QByteArray m_what;
};

// A running live recognition fed with audio as it is captured.
//
// Contract: append() may be called from any one thread at a time (the capture thread) and never
// blocks on recognition; results come through the handler given when the stream was started, on a
// thread of the recogniser. After endAudio() the recogniser may still deliver the last words; after
// cancel() it delivers nothing more. Destroying the stream cancels it.
class SpeechRecognitionStream {
public:
    virtual ~SpeechRecognitionStream() = default;
    // 16 kHz mono float samples.
    virtual void append(const float* samples, size_t count) = 0;
    virtual void endAudio() = 0;
    virtual void cancel() = 0;
};

// The system's recogniser for one locale.
//
// Contract: thread-safe; every task decodes on a worker thread of its own, so several tasks may run at
// once. Result handlers run on a recogniser thread and may be called more than once: with partial
// results, then a final one, or with an error.
class SpeechRecognizer {
public:
    struct FileRequest {
        QString audioFile; // a 16 kHz mono 16-bit WAV file
        bool shouldReportPartialResults = false;
        bool addsPunctuation = true;
        QStringList contextualStrings;
        bool requiresOnDeviceRecognition = false;
    };
    struct Result {
        SpeechTranscription bestTranscription;
        bool isFinal = false;
    };
    // Exactly one of the two is present.
    using ResultHandler =
        std::function<void(const std::optional<Result>&, const std::optional<SpeechRecognitionError>&)>;

    virtual ~SpeechRecognizer() = default;

    virtual QString localeIdentifier() const = 0;
    // Whether recognition can run at this moment.
    virtual bool isAvailable() const = 0;
    // Whether audio is recognised on this computer rather than sent to a server.
    virtual bool supportsOnDeviceRecognition() const = 0;
    // Starts recognising a whole file; returns at once.
    virtual void recognitionTask(const FileRequest& request, ResultHandler handler) = 0;
    // Starts a live recognition reporting partial results.
    virtual std::unique_ptr<SpeechRecognitionStream> streamTask(ResultHandler handler) = 0;
    // Does ahead, in the background and at a low priority, what the first stream would otherwise do
    // on its way, so that the first take costs no more than the next; returns at once.
    virtual void prepareStreams() {}
};

// The speech service of the system: its permission and its recognisers.
//
// Contract: thread-safe. recognizer() gives no recogniser for a locale the system has no model for.
class SpeechRecognizers {
public:
    enum class Authorization { notDetermined, denied, restricted, authorized };

    virtual ~SpeechRecognizers() = default;

    virtual Authorization authorizationStatus() const = 0;
    // Asks the user when the answer was never given; blocks until there is an answer.
    virtual Authorization requestAuthorization() = 0;
    // localeIdentifier as "en-US", "en_GB" or "de"; "" is the system's current locale.
    virtual std::shared_ptr<SpeechRecognizer> recognizer(const QString& localeIdentifier) = 0;

    // The service the app uses; the system's unless one was installed.
    static std::shared_ptr<SpeechRecognizers> shared();
    // Installs another service (for tests and tools); null returns to the system's.
    static void setShared(std::shared_ptr<SpeechRecognizers> recognizers);
};

namespace SpeechRecognizersFactory {
// The on-device recogniser of this system.
std::shared_ptr<SpeechRecognizers> system();
} // namespace SpeechRecognizersFactory

} // namespace talvoren

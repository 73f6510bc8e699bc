#pragma once

#include "platform/SpeechRecognizer.h"

#include <QMap>

#include <deque>
#include <mutex>

namespace talvoren {

// A recogniser that answers each file task with the next scripted sequence of callbacks and
// remembers what it was asked.
class FakeSpeechRecognizer : public SpeechRecognizer {
public:
    struct Callback {
        std::optional<Result> result;
        std::optional<SpeechRecognitionError> error;
    };
    using Script = std::vector<Callback>;

    static Callback final(const QString& text, std::vector<SpeechTranscription::Word> words = {});
    static Callback partial(const QString& text);
    static Callback failure(int code);

    QString locale = QStringLiteral("en-US");
    bool available = true;
    bool onDevice = true;

    void enqueue(Script script);

    struct Seen {
        FileRequest request;
        bool fileExisted = false;
        qint64 fileSize = 0;
    };
    std::vector<Seen> requests() const;

    QString localeIdentifier() const override { return locale; }
    bool isAvailable() const override { return available; }
    bool supportsOnDeviceRecognition() const override { return onDevice; }
    void recognitionTask(const FileRequest& request, ResultHandler handler) override;
    std::unique_ptr<SpeechRecognitionStream> streamTask(ResultHandler handler) override;

    // The audio fed to streams so far, and the handler of the last stream, for driving results.
    size_t streamedSamples() const;
    bool lastStreamEnded() const;
    bool lastStreamCancelled() const;
    void deliverToStream(const Callback& callback);

private:
    mutable std::mutex m_lock;
    std::deque<Script> m_scripts;
    std::vector<Seen> m_seen;
    struct StreamState {
        size_t samples = 0;
        bool ended = false;
        bool cancelled = false;
        ResultHandler handler;
    };
    std::shared_ptr<StreamState> m_stream;
    friend class FakeStream;
};

class FakeSpeechRecognizers : public SpeechRecognizers {
public:
    Authorization status = Authorization::authorized;
    Authorization answer = Authorization::authorized; // what the user answers when asked
    int requests = 0;
    int lookups = 0;
    QMap<QString, std::shared_ptr<FakeSpeechRecognizer>> byLocale; // "" = the current locale

    Authorization authorizationStatus() const override { return status; }
    Authorization requestAuthorization() override;
    std::shared_ptr<SpeechRecognizer> recognizer(const QString& localeIdentifier) override;
};

// Installs a fake speech service for the life of a test and puts the system's back afterwards.
class ScopedSpeechRecognizers {
public:
    explicit ScopedSpeechRecognizers(std::shared_ptr<FakeSpeechRecognizers> fake) {
        SpeechRecognizers::setShared(std::move(fake));
    }
    ~ScopedSpeechRecognizers() { SpeechRecognizers::setShared(nullptr); }
};

} // namespace talvoren

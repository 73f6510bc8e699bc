/*
 * Plays scripted recognition results back to the code under test, for whole files and for live
 * streams. A file task takes the next script from a queue and runs its callbacks before returning.
 * A stream task only stores its handler, and results reach it when the test calls deliverToStream.
 * One mutex guards the scripts, the log of requests and the state of the latest stream.
 */
#include "support/FakeSpeechRecognizer.h"

#include <QFileInfo>

namespace talvoren {

FakeSpeechRecognizer::Callback FakeSpeechRecognizer::final(const QString& text,
                                                           std::vector<SpeechTranscription::Word> words) {
    return {Result{SpeechTranscription{text, std::move(words)}, true}, std::nullopt};
}

FakeSpeechRecognizer::Callback FakeSpeechRecognizer::partial(const QString& text) {
    return {Result{SpeechTranscription{text, {}}, false}, std::nullopt};
}

FakeSpeechRecognizer::Callback FakeSpeechRecognizer::failure(int code) {
    return {std::nullopt, SpeechRecognitionError(code, QStringLiteral("failure %1").arg(code))};
}

void FakeSpeechRecognizer::enqueue(Script script) {
    std::lock_guard lock(m_lock);
    m_scripts.push_back(std::move(script));
}

std::vector<FakeSpeechRecognizer::Seen> FakeSpeechRecognizer::requests() const {
    std::lock_guard lock(m_lock);
    return m_seen;
}

void FakeSpeechRecognizer::recognitionTask(const FileRequest& request, ResultHandler handler) {
    // Stays empty when no script is queued; the request is still logged, but the handler is never
    // called.
    Script script;
    {
        std::lock_guard lock(m_lock);
        const QFileInfo info(request.audioFile);
        // The file is examined now because the caller may delete it once the task is over.
        m_seen.push_back({request, info.exists(), info.size()});
        if (!m_scripts.empty()) {
            script = std::move(m_scripts.front());
            m_scripts.pop_front();
        }
    }
    // Answers synchronously: the caller must cope with a handler that runs before the task returns.
    for (const Callback& c : script) handler(c.result, c.error);
}

// Writes into state shared with the recogniser, so the test can still read it after the stream is
// destroyed. The mutex is only borrowed, so the recogniser must outlive calls on the stream.
class FakeStream : public SpeechRecognitionStream {
public:
    explicit FakeStream(std::shared_ptr<FakeSpeechRecognizer::StreamState> state, std::mutex& lock)
        : m_state(std::move(state)), m_lock(lock) {}
    void append(const float*, size_t count) override {
        std::lock_guard lock(m_lock);
        m_state->samples += count;
    }
    void endAudio() override {
        std::lock_guard lock(m_lock);
        m_state->ended = true;
    }
    void cancel() override {
        std::lock_guard lock(m_lock);
        m_state->cancelled = true;
    }

private:
    std::shared_ptr<FakeSpeechRecognizer::StreamState> m_state;
    std::mutex& m_lock;
};

std::unique_ptr<SpeechRecognitionStream> FakeSpeechRecognizer::streamTask(ResultHandler handler) {
    std::lock_guard lock(m_lock);
    // Fresh state per stream: counts restart at 0, and an earlier stream keeps writing to its own
    // state, which the accessors no longer read.
    m_stream = std::make_shared<StreamState>();
    m_stream->handler = std::move(handler);
    return std::make_unique<FakeStream>(m_stream, m_lock);
}

size_t FakeSpeechRecognizer::streamedSamples() const {
    std::lock_guard lock(m_lock);
    return m_stream ? m_stream->samples : 0;
}

bool FakeSpeechRecognizer::lastStreamEnded() const {
    std::lock_guard lock(m_lock);
    return m_stream && m_stream->ended;
}

bool FakeSpeechRecognizer::lastStreamCancelled() const {
    std::lock_guard lock(m_lock);
    return m_stream && m_stream->cancelled;
}

void FakeSpeechRecognizer::deliverToStream(const Callback& callback) {
    ResultHandler handler;
    {
        std::lock_guard lock(m_lock);
        if (m_stream) handler = m_stream->handler;
    }
    // Runs on a copy outside the lock, so the handler can call back into the recogniser or its
    // stream.
    if (handler) handler(callback.result, callback.error);
}

SpeechRecognizers::Authorization FakeSpeechRecognizers::requestAuthorization() {
    ++requests;
    // Only an undecided status takes the answer; one already denied stays denied however often it
    // is asked.
    if (status == Authorization::notDetermined) status = answer;
    return status;
}

std::shared_ptr<SpeechRecognizer> FakeSpeechRecognizers::recognizer(const QString& localeIdentifier) {
    ++lookups;
    // An unknown locale gives a null pointer.
    return byLocale.value(localeIdentifier);
}

} // namespace talvoren

/*
 * Streams captured audio into the system recogniser and passes its running text to a callback on
 * the main thread. The recogniser is chosen ahead of time and kept in a static slot that sessions
 * share; starting opens a stream on it, feeding appends samples from the capture thread, and
 * stopping detaches the stream and returns a text that may still be completed. One lock guards the
 * session pointer and another the stream inside it, so stopping can't pull either away under a
 * running feed.
 */
#include "speech/LivePreview.h"

#include "platform/SpeechRecognizer.h"
#include "speech/LocalSpeech.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <mutex>

namespace talvoren {

namespace {

// Queued even when the caller is already on the main thread, so the work runs later from the event
// loop; without an application object it is dropped.
void onMainThread(std::function<void()> work) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace

// The system recogniser fed with audio buffers, reporting partial results, on the device only.
class LegacyPreviewSession : public std::enable_shared_from_this<LegacyPreviewSession> {
public:
    std::function<void(const QString&)> onText;

    static void prepare(const QString& language) {
        std::shared_ptr<SpeechRecognizer> chosen;
        auto service = SpeechRecognizers::shared();
        if (service->authorizationStatus() == SpeechRecognizers::Authorization::authorized) {
            auto candidate = service->recognizer(language);
            if (candidate && candidate->supportsOnDeviceRecognition() && candidate->isAvailable())
                chosen = std::move(candidate);
        }
        // Looking up and preparing happen before the lock is taken, so others wait only for the
        // pointer swap. A null result is stored too, which keeps an earlier language's recogniser
        // from lingering.
        if (chosen) chosen->prepareStreams();
        std::lock_guard lock(stateLock());
        recognizer() = std::move(chosen);
    }

    static bool hasRecognizer() {
        std::lock_guard lock(stateLock());
        return bool(recognizer());
    }

    bool start() {
        std::shared_ptr<SpeechRecognizer> chosen;
        {
            std::lock_guard lock(stateLock());
            chosen = recognizer();
        }
        if (!chosen) return false;
        // The session owns the stream, so a strong pointer in the stream's callback could keep
        // both alive for good. It also means that the session must already be held by a
        // shared_ptr.
        std::weak_ptr<LegacyPreviewSession> weak = weak_from_this();
        auto stream = chosen->streamTask([weak](const std::optional<SpeechRecognizer::Result>& result,
                                                const std::optional<SpeechRecognitionError>&) {
            auto self = weak.lock();
            if (!self || !result) return;
            const QString text = result->bestTranscription.formattedString;
            // Kept trimmed of white space and line breaks at both ends; the captions get it as it came.
            self->m_text.update(text.trimmed(), result->isFinal);
            // The session is looked up again on the main thread, because it may be gone by the
            // time the queued call runs.
            onMainThread([weak, text] {
                if (auto s = weak.lock(); s && s->onText) s->onText(text);
            });
        });
        std::lock_guard lock(m_lock);
        m_stream = std::shared_ptr<SpeechRecognitionStream>(std::move(stream));
        return true;
    }

    void feed(std::span<const float> samples) {
        if (samples.empty()) return;
        std::lock_guard lock(m_lock);
        if (m_stream) m_stream->append(samples.data(), samples.size());
    }

    // Moving the stream out under the lock waits for a running feed and makes later ones find
    // null, so nothing is appended after endAudio. A second call finds no stream and only closes
    // the text.
    PreviewText stop(std::chrono::milliseconds lateWords) {
        std::shared_ptr<SpeechRecognitionStream> stream;
        {
            std::lock_guard lock(m_lock);
            stream = std::move(m_stream);
        }
        if (!stream) {
            m_text.close();
            return m_text;
        }
        stream->endAudio();
        // The recogniser is still decoding the last words it was fed: the text is final with its
        // final result, or at the end of the window, when the session is let go.
        m_text.closeBy(QDeadlineTimer(lateWords));
        const auto end = [stream, text = m_text] {
            stream->cancel();
            text.close();
        };
        // The timer holds the session for the whole window, so late results still reach it through
        // the weak pointer: with 1500 ms, a final result after 800 ms is kept. Without an
        // application no timer can run, so the stream is cancelled at once.
        if (QCoreApplication* app = QCoreApplication::instance())
            QTimer::singleShot(lateWords, app, [end, self = shared_from_this()] { end(); });
        else
            end();
        return m_text;
    }

private:
    static std::mutex& stateLock() {
        static std::mutex lock;
        return lock;
    }
    static std::shared_ptr<SpeechRecognizer>& recognizer() {
        static std::shared_ptr<SpeechRecognizer> value;
        return value;
    }

    std::mutex m_lock; // guards m_stream
    PreviewText m_text = PreviewText::growing();
    std::shared_ptr<SpeechRecognitionStream> m_stream;
};

LivePreview::LivePreview(QObject* parent) : QObject(parent) {}
LivePreview::~LivePreview() = default;

// This system has only the older recogniser's session kind, so both the automatic and the
// TALVOREN_LEGACY_SPEECH choice prepare and open it.
void LivePreview::prepare(const QString& language) {
    LegacyPreviewSession::prepare(language);
}

bool LivePreview::isReady(const QString& settingsLanguage) {
    if (!LegacyPreviewSession::hasRecognizer()) LegacyPreviewSession::prepare(settingsLanguage);
    return LegacyPreviewSession::hasRecognizer();
}

void LivePreview::warmUpCaptions(const QString& language) {
    // The answer isn't needed here: prepare reads the permission itself and caches nothing unless
    // it is granted.
    LocalSpeech::requestAuthorization();
    prepare(language);
}

void LivePreview::start() {
    auto session = std::make_shared<LegacyPreviewSession>();
    // Becomes null when this object is destroyed, so text still queued then is dropped.
    QPointer<LivePreview> self(this);
    session->onText = [self](const QString& text) {
        if (self && self->onText) self->onText(text);
    };
    if (!session->start()) return;
    std::lock_guard lock(m_sessionLock);
    m_session = std::move(session);
}

// Hands out a shared copy, so the session survives a feed that overlaps with stop, and the lock
// isn't held while samples are appended.
std::shared_ptr<LegacyPreviewSession> LivePreview::currentSession() const {
    std::lock_guard lock(m_sessionLock);
    return m_session;
}

void LivePreview::feed(std::span<const float> samples) {
    if (auto session = currentSession()) session->feed(samples);
}

PreviewText LivePreview::stop() {
    std::shared_ptr<LegacyPreviewSession> session;
    {
        std::lock_guard lock(m_sessionLock);
        session = std::move(m_session);
    }
    return session ? session->stop(m_lateWords) : PreviewText();
}

} // namespace talvoren

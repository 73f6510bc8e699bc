#pragma once

#include "speech/AudioRecorder.h"
#include "speech/PreviewText.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

namespace talvoren {

class LegacyPreviewSession;

// Shows what the user is saying while they speak: a live recognition session fed with the
// recorder's chunks. Everything slow happens in prepare(), so start() costs almost nothing.
//
// prepare, isReady, start and stop run on the main thread; feed runs on the capture thread.
// onText is always called on the main thread, possibly after stop().
class LivePreview : public QObject {
    Q_OBJECT
public:
    explicit LivePreview(QObject* parent = nullptr);
    ~LivePreview() override;

    // Receives the whole running text of the open session.
    std::function<void(const QString&)> onText;

    // Finds and caches the recogniser for the language ("" = the current locale). Never asks for
    // permission and never falls back to another language.
    static void prepare(const QString& language);
    // Whether a session can open now; prepares for the settings' language when nothing is cached.
    static bool isReady(const QString& settingsLanguage);
    // Run when captions are switched on: asks for the speech permission, then prepares.
    static void warmUpCaptions(const QString& language);

    void start();
    void feed(std::span<const float> samples);
    // Closes the open session and answers its text, final once the recogniser has decoded the
    // last words or the late-words window has ended; "" without a session.
    PreviewText stop();

    // How long the recogniser may still deliver the last words after stop().
    void setLateWordsWindow(std::chrono::milliseconds window) { m_lateWords = window; }

private:
    std::shared_ptr<LegacyPreviewSession> currentSession() const;

    mutable std::mutex m_sessionLock; // the session is replaced on the main thread while feed runs
    std::shared_ptr<LegacyPreviewSession> m_session;
    std::chrono::milliseconds m_lateWords{1500};
};

} // namespace talvoren

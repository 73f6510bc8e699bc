#pragma once

#include "cleanup/CleanupInput.h"
#include "dictation/Pipeline.h"
#include "speech/AudioRecorder.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace talvoren {

class AppSettings;
class Clipboard;
class HistoryStore;

// The store edition's dictation: one take from the microphone, transcribed and cleaned like any
// dictation, added to a running document that goes on the clipboard, and kept in the history.
// The page, the microphone button, the floating panel and the hot key all drive one instance.
//
// Main thread. A take is written off it; its result is applied back on it.
class LiteDictation : public QObject {
    Q_OBJECT
public:
    enum class PhaseCase { idle, listening, working, done, failed };
    struct Phase {
        PhaseCase kind = PhaseCase::idle;
        QString message; // failed only
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    // What a written take gives: the transcript and its clean-up.
    struct Written {
        Transcript transcript;
        CleanupResult cleaned;
    };

    struct Services {
        AppSettings* settings = nullptr;
        HistoryStore* history = nullptr;
        Clipboard* clipboard = nullptr;
        // The microphone's state; authorised when not set.
        std::function<bool()> microphoneAllowed;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        // Transcribes and cleans a take; runs off the main thread and may throw.
        std::function<Written(const Samples&, const Pipeline::Settings&, const FocusContext&)> write;
        // The app's: its settings, history and clipboard, the pipeline's engines.
        static Services application();
    };

    static inline const QString microphoneMessage =
        QStringLiteral("Talvoren needs the microphone. Check that one is connected and allowed in your "
                       "desktop's privacy settings.");
    static inline const QString tooShortMessage =
        QStringLiteral("Didn't catch that. Try again a little closer to the mic.");

    explicit LiteDictation(Services services, QObject* parent = nullptr);
    ~LiteDictation() override;
    static LiteDictation& shared();

    Phase phase() const { return m_phase; }
    QString text() const { return m_text; }
    // The page's editor edits the document itself.
    void setText(const QString& text);
    float level() const { return m_level; }
    bool copied() const { return m_copied; }
    AudioRecorder& recorder() { return *m_recorder; }

    // Run after each take written successfully.
    std::function<void()> onFinished;

    // Begins a take; nothing while one is listening or being written.
    void start();
    // Ends the take that listens and starts writing it; nothing in any other phase.
    void finish();
    // Puts the document on the clipboard; nothing while it is empty.
    void copy();
    // Empties the document and returns to idle. A take still listening is dropped, and one being
    // written never lands in the emptied document.
    void clear();

    // The piece appended to a document: after one space, or directly after a line break.
    static QString appended(const QString& document, const QString& piece);

Q_SIGNALS:
    void phaseChanged();
    void textChanged();
    void levelChanged();
    void copiedChanged();

private:
    void setPhase(Phase phase);
    void setCopied(bool copied);
    void written(const Written& result, double duration);

    Services m_s;
    std::unique_ptr<AudioRecorder> m_recorder;
    Phase m_phase;
    QString m_text;
    float m_level = 0;
    bool m_copied = false;
    QDateTime m_started;
    // Counts takes and clears: a result whose number is no longer current is dropped.
    quint64 m_take = 0;
};

} // namespace talvoren

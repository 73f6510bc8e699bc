#pragma once

#include "cleanup/StreamingPolish.h"
#include "dictation/CorrectionLearner.h"
#include "dictation/FailedStore.h"
#include "dictation/TakeProcessor.h"
#include "dictation/TakeRecorder.h"
#include "dictation/TakeTimers.h"
#include "platform/Cancellation.h"
#include "settings/FocusContext.h"
#include "settings/SharedTypes.h"
#include "speech/AudioRecorder.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace talvoren {

class AccessibleElement;
class AppSettings;
class CorrectionLearner;
class TextInserter;
class HistoryStore;
class LivePreview;
class PillController;
class Preferences;
class SoundClassifier;
class SystemPermissions;
struct ProviderEndpoint;
struct RunningApplication;
enum class SoundCue;

// The single dictation state machine: talk-key events and shortcut actions in, takes out. It
// refuses takes that cannot run, records with supervision (timers, chunk cutting, microphone
// recovery, speaker muting) and hands finished takes to the processing task.
//
// Main thread only. Every callback, timer and delayed block it installs holds it weakly.
class DictationController final : public QObject {
    Q_OBJECT

public:
    enum class State { idle, recording, processing };

    // The last text inserted, for "scratch that" and spoken edits.
    using Insertion = talvoren::Insertion;

    // One background transcription of a cut chunk; cancelling makes its result an error.
    struct ChunkTask {
        QFuture<QString> transcript;
        CancellationToken cancel;
    };
    // One streaming clean-up: the cumulative piece up to its chunk, none when its chunk failed.
    using PolishTask = QFuture<std::optional<StreamingPolish::Piece>>;

    // Everything the controller reaches outside itself. Members left empty get the application's.
    struct Services {
        AppSettings* settings = nullptr;
        HistoryStore* history = nullptr;
        // The standard user defaults: the crash-surviving record of muted speakers.
        Preferences* defaults = nullptr;
        std::unique_ptr<TakeRecorder> recorder;
        PillController* pill = nullptr;
        TakeTimers* timers = nullptr;
        SystemPermissions* permissions = nullptr;
        std::function<std::optional<RunningApplication>()> frontmost;
        std::function<FocusContext(const std::optional<RunningApplication>&, bool readText)> capture;
        std::function<std::optional<QString>(const std::optional<RunningApplication>&,
                                             const std::shared_ptr<AccessibleElement>&, int limit)>
            visibleText;
        std::function<void(SoundCue)> cue;
        // Decides whether a short take held speech.
        SoundClassifier* sounds = nullptr;
        // Whether live recognition can start now.
        std::function<bool()> previewReady;
        // The chunk engines; the cloud transcription and the clean-up pipeline by default.
        std::function<QString(const Samples&, const ProviderEndpoint&, const QStringList&,
                              const CancellationToken&)>
            transcribeChunk;
        std::function<StreamingPolish::Piece(const QString& raw, const FocusContext&)> polishChunk;
        // Asks whether to mute the speakers during takes, without taking the keyboard from the
        // user's application; calls back with true for "Mute While I Talk".
        std::function<void(std::function<void(bool mute)>)> askPlaybackQuestion;
        // Prewarming of the engines at the start of a take.
        std::function<void()> prewarm;
        // The saved failed take, loaded once at construction.
        std::function<std::optional<FailedStore::Take>()> loadFailed;
        // Where finished takes go: the desktop's clipboard and keyboard by default.
        TextInserter* inserter = nullptr;
        // Dictations with no field to go to; with none they are typed like any other.
        ScratchpadSink* scratchpad = nullptr;
        // The assistant that takes ask-mode requests; with none they are only recorded.
        AskHandoff* ask = nullptr;
        // Writes a take's trace line; the diagnostic log by default.
        std::function<void(const DictationTrace&)> recordTrace;
        // Gives a trace line written before the paste's verdict that verdict; the diagnostic log
        // by default, nothing when only `recordTrace` is given.
        std::function<void(const DictationTrace& recorded, const QString& outcome)> amendTrace;
        // Runs a finished take to its end on the main thread, in place of the task beside it.
        std::function<void(const TakeServices&, const Take&)> runTake;
    };

    DictationController(); // the application's
    explicit DictationController(Services services, QObject* parent = nullptr);
    ~DictationController() override;

    // Set while the onboarding listens to the talk key itself: presses are ignored.
    static inline bool paused = false;
    // A take records or is being processed.
    static inline bool busy = false;

    std::function<void(State)> onStateChange;

    State state() const { return m_state; }
    PillController& pill() { return *m_pill; }
    AppSettings& settings() { return *m_settings; }
    HistoryStore* history() { return m_history; }
    bool micWasSilent() const { return m_micWasSilent; }
    bool locked() const { return m_locked; }
    DictationMode mode() const { return m_mode; }
    const FocusContext& context() const { return m_context; }
    std::optional<Insertion> lastInsertion;
    std::optional<FailedStore::Take> lastFailed;
    // Attached by the processing side; none until then.
    CorrectionLearner* learner = nullptr;
    double maxDuration = AudioRecorder::longestTake;

    // Talk-key events from the key monitor.
    void hotkeyPressed(quint64 flags);
    void modifiersChanged(quint64 flags);
    // `heldSeconds` as the desktop timed the key; without it, the time since the press was handled.
    void hotkeyReleased(std::optional<double> heldSeconds = std::nullopt);
    // `sincePress` as the desktop timed it; without it, the time since the press was handled.
    void otherKeyDown(qint64 keyCode, std::optional<double> sincePress = std::nullopt);

    void begin(DictationMode mode);
    void lockHandsFree();
    void finish();
    void cancel(const std::optional<QString>& message);
    void retryLast();
    // Recorded audio as one accepted take into the focused field (the developer file run): no
    // checks or silence trimming; `done` runs once the take has ended. Skipped while busy.
    void processFile(Samples samples, FocusContext context, std::function<void()> done);

    // A word the correction learner picked up.
    void learned(const QString& word);

    // Unmutes the output a crashed run left muted. Called once at launch.
    static void restoreSpeakersAfterCrash(Preferences& defaults);
    static void restoreSpeakersAfterCrash();

    // Every state change goes through here: the callback first, then `busy`.
    void setState(State state);
    // A message on the indicator: phase, present, announcement and the hide. What is said is the
    // text unless `spoken` holds other words (none, for a piece of a message already said whole).
    void showMessage(const QString& text, bool isError, double seconds,
                     const std::optional<QString>& spoken = std::nullopt);

    // The preference that survives a crash while the speakers are muted, and the output it names.
    static constexpr const char* mutedKey = "speakersMutedByTalvoren";
    static constexpr const char* mutedOutputKey = "speakersMutedOutput";

private:
    // Recording supervision.
    void cutChunkAtPause();
    struct Chunking {
        QList<ChunkTask> tasks;
        qsizetype cut = 0;
        std::optional<PolishTask> polish;
    };
    Chunking stopChunking();
    // The take so far: the runs on microphones that went, then the recorder's own.
    qsizetype takeLength() const;
    Samples takeSamples(qsizetype lower, qsizetype upper) const;
    void checkNaturalEnd();
    void checkMicIsAlive();
    void continueOnNextMic(bool force);
    void restartSameMic();
    void muteSpeakers();
    void askAboutPlaybackIfNeeded();
    void askAboutPlaybackWhenIdle();
    void restoreSpeakers();
    void restoreRecordingLater(double seconds);
    double micCheckDelay() const;

    void stopTimer(std::optional<TakeTimers::Id>& timer);
    std::optional<TakeTimers::Id> later(double seconds, bool repeats, void (DictationController::*step)());
    void stopPreview();
    void wire();
    void playCue(SoundCue cue);

    // The processing task; defined with the take processing. With `untrimmed`, `samples` is the
    // whole recording, of which the processing keeps that part and tightens it.
    void process(Samples samples, std::optional<AudioRecorder::TrimRange> untrimmed, FocusContext context,
                 DictationMode mode, PreviewText liveText, QList<ChunkTask> chunks, Samples tail,
                 std::optional<PolishTask> polished);
    void checkLearner();
    TakeServices takeServices();
    std::function<void(const DictationTrace&)> traceWriter() const;
    // A take that held no speech ends with a message; its trace says so too.
    void recordUnheard(const Samples& recorded);

    Services m_services;
    AppSettings* m_settings = nullptr;
    HistoryStore* m_history = nullptr;
    Preferences* m_defaults = nullptr;
    TakeTimers* m_timers = nullptr;
    std::unique_ptr<PillController> m_ownPill;
    PillController* m_pill = nullptr;
    std::unique_ptr<TakeRecorder> m_recorder;
    std::unique_ptr<LivePreview> m_preview;
    // Read on the capture thread: whether chunks go to the live preview.
    std::shared_ptr<std::atomic<bool>> m_previewFlag;

    State m_state = State::idle;
    bool m_locked = false;
    DictationMode m_mode = DictationMode::dictation;
    std::optional<double> m_pressedAt;
    FocusContext m_context;
    std::optional<TakeTimers::Id> m_maxTimer, m_micCheck, m_endTimer, m_chunkTimer;
    qsizetype m_chunkCut = 0; // in the take, carried runs included
    QList<ChunkTask> m_chunkTasks;
    QList<PolishTask> m_polishTasks;
    bool m_previewEnabled = false;
    Samples m_carried;
    std::optional<double> m_lastTapAt;
    // The output this controller muted, by its sound-server name; none while nothing is muted.
    std::optional<QString> m_mutedSpeakers;
    bool m_askAboutPlayback = false;
    // A finished take heard other sound: asked 1.2 s later, only if no take is on by then.
    bool m_playbackQuestionDue = false;
    bool m_micWasSilent = false;
    std::unique_ptr<CorrectionLearner> m_ownLearner;
    std::unique_ptr<TakeIndicator> m_takeIndicator;
    // Run once the take being processed has ended.
    std::function<void()> m_afterTake;
    // Raised by every take start; delayed work of an older take does nothing.
    quint64 m_take = 0;
    // Raised by every take processed, retries and files included.
    quint64 m_processed = 0;
};

} // namespace talvoren

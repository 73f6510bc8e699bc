#pragma once

#include "meetings/Meeting.h"
#include "meetings/MeetingCalendar.h"
#include "meetings/MeetingRecorder.h"
#include "meetings/MeetingSettings.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvoren {

class MeetingStore;

// The single controller of the meeting being recorded: starts and stops the recording, keeps the
// live status (levels, call apps, a warning), stops by itself after long call silence, hands the
// finished recording to processing, and owns the live lines and answers. Main thread only.
//
// The shell's meeting toggle calls toggle() (or start()/stop()); a brief card's "Take notes"
// calls takeNotes(event). Both announce what start() said through `startFinished`.
class MeetingController final : public QObject {
    Q_OBJECT
public:
    struct Status {
        float micLevel = 0;
        float callLevel = 0;
        // False once the microphone was lost: its level then reads 0, not the last one heard.
        bool capturingMic = true;
        bool capturingCall = false;
        QStringList sources;
        std::optional<QString> warning;
        friend bool operator==(const Status&, const Status&) = default;
    };

    struct LiveAnswer {
        QUuid id;
        QString question;
        std::optional<QString> answer;
        friend bool operator==(const LiveAnswer&, const LiveAnswer&) = default;
    };

    // One side of the recording as the status reads it.
    struct Side {
        float level = 0;
        std::optional<QDateTime> lastHeard;
        // It still records; a side whose device was lost keeps its last level.
        bool capturing = true;
    };

    // The two-track recorder as the controller uses it; the app's wraps MeetingRecorder.
    class Recorder {
    public:
        virtual ~Recorder() = default;
        // Throws the recorder's error (AudioFileError, RecorderError) when it cannot start.
        virtual void start(const QString& folder, const QString& micUID) = 0;
        virtual MeetingRecorder::Stopped stop() = 0;
        virtual MeetingRecorder::Live drainLive() = 0;
        virtual QDateTime startedAt() const = 0;
        virtual bool capturesSystemAudio() const = 0;
        virtual QStringList sources() const = 0;
        virtual std::optional<Side> mic() const = 0;
        virtual std::optional<Side> call() const = 0;
        // The new microphone's name, on the main thread.
        std::function<void(const QString&)> onMicChanged;
        // The microphone could not be started again; the sentence to show, on the main thread.
        std::function<void(const QString&)> onMicFailed;
    };

    // What the controller works with: the app's shared objects, or a test's own.
    struct Environment {
        MeetingStore* store = nullptr;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        std::function<bool()> microphoneAuthorized = [] { return true; };
        std::function<std::unique_ptr<Recorder>()> makeRecorder;
        std::function<QString()> microphone = [] { return QString(); };
        std::function<QString()> appName = [] { return QString(); };
        std::function<std::optional<CalendarMeeting>()> happeningNow = [] { return std::nullopt; };
        std::function<bool()> autoStop = [] { return true; };
        std::function<bool()> liveNotes = [] { return true; };
        // Read on the main thread when needed.
        std::function<MeetingSettings()> settings = [] { return MeetingSettings{}; };
        // Blocking; runs off the main thread.
        std::function<void(const QString& id, bool micHasAudio, bool systemHasAudio, const MeetingSettings&)>
            process;
        // Blocking, off the main thread: the text of one side's voiced samples; throws on failure.
        std::function<QString(const std::vector<float>&, const MeetingSettings&)> transcribe;
        // Blocking, off the main thread: a model's answer; throws CommandError when no model may
        // answer, anything else when the call failed.
        std::function<QString(const QString& instructions, const QString& prompt, const MeetingSettings&)>
            ask;
        // Says a new warning of the live card as it comes, for a screen reader's user.
        std::function<void(const QString&)> announce = [](const QString&) {};
        // The status and live-lines loops' periods; tests run them by hand.
        int statusIntervalMs = 150;
        int liveIntervalMs = 30'000;
    };

    static inline double quietLimit = 240;
    // How long "Mic changed: …" stays on the live card before the usual warnings return.
    static constexpr int micChangedSeconds = 10;
    static constexpr const char* micOnly =
        "Recording your mic only: this computer's sound can't be recorded, so the other side is left out.";
    static constexpr const char* onlyYourSide =
        "Only your side is being recorded. Check that the sound server is running "
        "and the call plays through this computer.";
    static constexpr const char* notHearingCall =
        "Not hearing the call yet. Check the meeting app is "
        "playing through this computer (not a phone), then keep going.";
    static constexpr const char* couldNotAnswer =
        "Couldn't answer right now. Check your connection and try again.";

    explicit MeetingController(Environment environment, QObject* parent = nullptr);
    ~MeetingController() override;
    static MeetingController& shared();
    // The app's environment: shared store, settings, calendar, sound server and providers.
    static Environment appEnvironment();

    bool isRecording() const { return m_current.has_value(); }
    // Starts a recording: none when it runs with both sides, else the sentence for the user.
    std::optional<QString> start();
    // Stops and hands over to processing; the future ends when processing has ended. A stop
    // while another is under way, or without a recording, gives a finished future.
    QFuture<void> stop();
    // The meeting toggle: stop when recording, else start.
    void toggle();
    // "Take notes" for a calendar event: starts for it, never stops a running recording; the
    // event is not kept for a later start when this one is refused.
    std::optional<QString> takeNotes(const CalendarMeeting& event);
    void setTemplate(MeetingTemplate kind);

    QFuture<void> askLive(const QString& question);
    QFuture<void> catchMeUp();
    QFuture<void> transcribeLiveSlice();
    static double overlap(const QString& a, const QString& b);
    // The status refresh the loop runs every 0.15 s.
    void refreshStatus();

    std::optional<Meeting> current() const { return m_current; }
    Status status() const { return m_status; }
    QStringList liveLines() const { return m_liveLines; }
    QList<LiveAnswer> liveAnswers() const { return m_liveAnswers; }
    std::optional<QString> catchUp() const { return m_catchUp; }
    bool catchingUp() const { return m_catchingUp; }
    std::optional<QDateTime> startedAt() const;

    std::optional<CalendarMeeting> pendingEvent;

Q_SIGNALS:
    void currentChanged();
    void statusChanged();
    void liveLinesChanged();
    void liveAnswersChanged();
    void catchUpChanged();
    // After every start(): its sentence (empty for none) and whether a recording now runs.
    void startFinished(const QString& message, bool recording);

private:
    void startLive();
    // A microphone note outlives the status refreshes: until `until`, or for the rest of the
    // recording without one.
    void showMicNote(const QString& text, std::optional<QDateTime> until);
    struct MicNote {
        QString text;
        std::optional<QDateTime> until;
    };
    std::optional<MicNote> m_micNote;

    Environment m_env;
    std::optional<Meeting> m_current;
    std::unique_ptr<Recorder> m_recorder;
    Status m_status;
    QStringList m_liveLines;
    std::optional<QString> m_catchUp;
    bool m_catchingUp = false;
    bool m_stoppingForQuiet = false;
    bool m_slicing = false;
    bool m_starting = false;
    bool m_stopping = false;
    QList<LiveAnswer> m_liveAnswers;
    QTimer m_statusTimer;
    QTimer m_liveTimer;
    // Bumped by every start and stop: a slice that ends in another recording adds nothing.
    quint64 m_generation = 0;
};

class Workspace;

// The app's recorder: both tracks on the sound server.
std::unique_ptr<MeetingController::Recorder> soundServerRecorder();
// The display name of the first running call application, else the frontmost application's name.
QString callAppName(Workspace& workspace);

} // namespace talvoren

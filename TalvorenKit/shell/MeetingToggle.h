#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace talvoren {

class AppSettings;
class MeetingController;
class MeetingRecorder;
class MeetingStore;

// The shell's one way to start and stop meeting notes: what the menu, the palette, the shortcut
// and the "Talvoren.toggleMeeting" notification all run. Records with the meetings core's
// two-track recorder into a new meeting of the store and hands the finished meeting to the
// after-meeting processing.
//
// Main thread.
class MeetingToggle : public QObject {
    Q_OBJECT

public:
    // Both borrowed; the app's are used when none are given.
    explicit MeetingToggle(AppSettings* settings = nullptr, MeetingStore* store = nullptr,
                           QObject* parent = nullptr);
    ~MeetingToggle() override;

    bool isRecording() const;
    // When the current recording started; none without one.
    std::optional<QDateTime> startedAt() const;
    // The names of the captured sound sources of the current recording (may be empty).
    QStringList sources() const;

    // Starts a recording: none on a clean start, or the sentence to show.
    std::optional<QString> start();
    // Ends the recording and processes the meeting in the background.
    void stop();

    // From now on everything goes through the meetings core's controller (the app's way: live
    // notes, warnings, auto-stop and the hand-off to processing are the controller's).
    void useController(MeetingController& controller);

    // Tests replace how a recording starts and ends (the microphone and the sound server).
    struct Recording {
        std::function<bool(const QString& folder)> start;
        std::function<std::pair<bool, bool>()> stop;
        std::function<QDateTime()> startedAt;
        std::function<QStringList()> sources;
    };
    std::function<Recording()> makeRecording;
    // Runs the after-meeting processing; the meetings core's by default.
    std::function<void(const QString& id, bool mic, bool system)> process;

Q_SIGNALS:
    void changed();

private:
    AppSettings* m_settings;
    MeetingController* m_controller = nullptr;
    MeetingStore* m_store;
    std::unique_ptr<MeetingRecorder> m_recorder;
    std::optional<Recording> m_recording;
    QString m_id;
};

} // namespace talvoren

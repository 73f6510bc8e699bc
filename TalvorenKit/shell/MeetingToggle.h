#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace talvoren {

class MeetingController;

// The shell's one way to start and stop meeting notes: what the menu, the palette, the shortcut
// and the "Talvoren.toggleMeeting" notification all run, over the meetings core's controller
// (live notes, warnings, auto-stop and the hand-off to processing are the controller's).
//
// Main thread.
class MeetingToggle : public QObject {
    Q_OBJECT

public:
    // Borrowed.
    explicit MeetingToggle(MeetingController& controller, QObject* parent = nullptr);

    bool isRecording() const;
    // When the current recording started; none without one.
    std::optional<QDateTime> startedAt() const;
    // The names of the captured sound sources of the current recording (may be empty).
    QStringList sources() const;

    // Starts a recording: none on a clean start, or the sentence to show. A calendar event set
    // for this start is not kept for a later one when it is refused.
    std::optional<QString> start();
    // Ends the recording and processes the meeting in the background.
    void stop();
    // Whether this toggle was asked for a calendar event ("Take notes" on a brief card); the
    // request is used up. Such a request starts notes but never stops a running recording.
    bool takeEventRequest();

Q_SIGNALS:
    void changed();

private:
    MeetingController& m_controller;
};

} // namespace talvoren

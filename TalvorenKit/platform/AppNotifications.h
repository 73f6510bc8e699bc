#pragma once

#include <QObject>

namespace talvoren {

// The app's in-process notifications: one signal per "Talvoren.*" name, posted by emitting it
// on shared() from the main thread and received by connecting to it. None carries an object.
class AppNotifications final : public QObject {
    Q_OBJECT
public:
    static AppNotifications& shared();

Q_SIGNALS:
    void openSettings();        // "Talvoren.openSettings"
    void openPractice();        // "Talvoren.openPractice"
    void toggleMeeting();       // "Talvoren.toggleMeeting"
    void audioDevicesChanged(); // "Talvoren.audioDevicesChanged"
    void openFeedback();        // "Talvoren.openFeedback"

private:
    AppNotifications() = default;
};

} // namespace talvoren

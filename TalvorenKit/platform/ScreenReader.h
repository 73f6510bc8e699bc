#pragma once

#include <QString>

namespace talvoren {

// Spoken announcements for screen-reader users. Main thread.
class ScreenReader {
public:
    virtual ~ScreenReader() = default;
    // Whether a screen reader runs now; false when the desktop cannot tell.
    virtual bool isRunning() const = 0;
    // Speaks `text` at high priority; does nothing when no screen reader runs.
    virtual void announce(const QString& text) = 0;

    // The desktop's: the accessibility bus's ScreenReaderEnabled and speech-dispatcher.
    static ScreenReader& system();
};

// The system's display preferences the indicator's motion follows. Each reads false when the
// service behind it is absent. Main thread.
class MotionSettings {
public:
    virtual ~MotionSettings() = default;
    // The user asked displays to reduce motion.
    virtual bool reduceMotion() const = 0;
    // The machine runs in a power-saving mode.
    virtual bool lowPower() const = 0;

    // GSettings' enable-animations and power-profiles-daemon's ActiveProfile.
    static MotionSettings& system();
};

} // namespace talvoren

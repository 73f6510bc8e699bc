#pragma once

#include <QString>

namespace talvoren {

// Spoken announcements for screen-reader users. Main thread, but for announce().
class ScreenReader {
public:
    virtual ~ScreenReader() = default;
    // Whether a screen reader runs now, as last read; false when the desktop cannot tell.
    virtual bool isRunning() const = 0;
    // Speaks `text` at high priority; does nothing when no screen reader runs. Never waits. Any
    // thread (a meeting's outcome is told from where it is worked out).
    virtual void announce(const QString& text) = 0;
    // Speaks `text` as a step of work in progress, as announce() does but only while nothing else
    // is said, and cut short by whatever is said next: an announcement of the work's result never
    // waits behind it, and it is never said after the result.
    virtual void announceProgress(const QString& text) = 0;

    // `shown`, a text written for the eye, as a screen reader should say it: its separators, which
    // screen readers name ("middle dot", "right arrow"), said as a pause and as "to".
    static QString spoken(const QString& shown);

    // The desktop's: a screen reader runs while the accessibility bus's ScreenReaderEnabled is
    // set, or while the bus is enabled and a client listens there for focus events (a screen
    // reader started by hand leaves the flag unset); it speaks through speech-dispatcher.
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

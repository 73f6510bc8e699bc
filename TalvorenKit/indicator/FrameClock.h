#pragma once

#include "indicator/PillModel.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <optional>

namespace talvoren {

// The one frame timer of the indicator views: runs only while something on screen moves and
// hands every view the same frame time. Renders fix the time instead. Main thread.
class FrameClock : public QObject {
    Q_OBJECT

public:
    explicit FrameClock(IndicatorClock clock, QObject* parent = nullptr);

    // Starts (or retimes) the frame timer at `fps` frames per second.
    void start(int fps);
    void stop();
    bool isRunning() const { return m_timer.isActive(); }
    int fps() const { return m_fps; }

    // The current frame's time; fixed when set.
    QDateTime now() const;
    // Seconds since 1 January 2001 UTC, the time base of every motion formula.
    double seconds() const;
    void setFixed(const std::optional<QDateTime>& time);
    // Frames drawn since the clock was created (for the CPU benchmark and tests).
    quint64 frames() const { return m_frames; }

    static double referenceSeconds(const QDateTime& time);

Q_SIGNALS:
    void frame();

private:
    void scheduleNext();

    IndicatorClock m_clock;
    QTimer m_timer;
    QElapsedTimer m_since;
    quint64 m_scheduled = 0;
    int m_fps = 60;
    std::optional<QDateTime> m_fixed;
    quint64 m_frames = 0;
};

} // namespace talvoren

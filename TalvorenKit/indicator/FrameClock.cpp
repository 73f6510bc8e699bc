#include "indicator/FrameClock.h"

namespace talvoren {

FrameClock::FrameClock(IndicatorClock clock, QObject* parent) : QObject(parent), m_clock(std::move(clock)) {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        ++m_frames;
        ++m_scheduled;
        scheduleNext();
        Q_EMIT frame();
    });
}

void FrameClock::start(int fps) {
    fps = std::max(1, fps);
    if (m_timer.isActive() && m_fps == fps) return;
    m_fps = fps;
    m_since.start();
    m_scheduled = 0;
    scheduleNext();
}

// Frame n is due n/fps seconds after the start: whole milliseconds alone would run a 60 fps clock
// at 62.5, and a late frame does not push the ones after it back.
void FrameClock::scheduleNext() {
    const qint64 due = static_cast<qint64>(m_scheduled + 1) * 1000 / m_fps;
    const qint64 elapsed = m_since.elapsed();
    if (due <= elapsed) m_scheduled = static_cast<quint64>(elapsed * m_fps / 1000);
    const qint64 next = static_cast<qint64>(m_scheduled + 1) * 1000 / m_fps;
    m_timer.start(static_cast<int>(std::max<qint64>(1, next - elapsed)));
}

void FrameClock::stop() {
    m_timer.stop();
}

QDateTime FrameClock::now() const {
    return m_fixed ? *m_fixed : m_clock();
}

double FrameClock::seconds() const {
    return referenceSeconds(now());
}

void FrameClock::setFixed(const std::optional<QDateTime>& time) {
    m_fixed = time;
}

double FrameClock::referenceSeconds(const QDateTime& time) {
    static const qint64 reference = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    return static_cast<double>(time.toMSecsSinceEpoch() - reference) / 1000.0;
}

} // namespace talvoren

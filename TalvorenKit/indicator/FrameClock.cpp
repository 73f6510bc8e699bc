#include "indicator/FrameClock.h"

namespace talvoren {

FrameClock::FrameClock(IndicatorClock clock, QObject* parent) : QObject(parent), m_clock(std::move(clock)) {
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        ++m_frames;
        Q_EMIT frame();
    });
}

void FrameClock::start(int fps) {
    m_fps = fps;
    const int interval = 1000 / std::max(1, fps);
    if (m_timer.isActive() && m_timer.interval() == interval) return;
    m_timer.start(interval);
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

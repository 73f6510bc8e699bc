/*
 * Runs delayed work on single-shot timers found by id, and scales clock and delays by the same
 * speed, so a fade measured with now() and stepped with after() keeps its proportions.
 */
#include "indicator/PillTimers.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace talvoren {

QtPillTimers::QtPillTimers(double speed)
    : m_speed(speed > 0 ? speed : 1.0), m_start(QDateTime::currentDateTimeUtc()) {
    m_elapsed.start();
}

QtPillTimers::~QtPillTimers() {
    for (QTimer* timer : std::as_const(m_pending))
        delete timer;
}

QDateTime QtPillTimers::now() const {
    if (m_speed == 1.0) return QDateTime::currentDateTimeUtc();
    return m_start.addMSecs(static_cast<qint64>(static_cast<double>(m_elapsed.elapsed()) * m_speed));
}

PillTimers::Id QtPillTimers::after(double seconds, std::function<void()> work) {
    const Id id = m_next++;
    auto* timer = new QTimer(&m_context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &m_context, [this, id, timer, work = std::move(work)] {
        // Forgotten before the work runs, so work that cancels its own id does nothing; deletion
        // waits because the timer is still emitting.
        m_pending.remove(id);
        timer->deleteLater();
        work();
    });
    m_pending.insert(id, timer);
    // At speed 2, 0.18 s becomes 90 ms; negative delays become zero.
    timer->start(static_cast<int>(std::lround(std::max(0.0, seconds) / m_speed * 1000.0)));
    return id;
}

void QtPillTimers::cancel(Id id) {
    if (QTimer* timer = m_pending.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

} // namespace talvoren

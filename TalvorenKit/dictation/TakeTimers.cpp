/*
 * Runs callbacks on Qt timers, each kept in a hash under the id that schedule() hands out. Expired
 * one-shots leave the hash through cancel() too, just as timers cancelled by a caller do.
 */
#include "dictation/TakeTimers.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

namespace talvoren {

namespace {

class QtTakeTimers final : public TakeTimers {
public:
    QtTakeTimers() { m_clock.start(); }

    double now() const override { return double(m_clock.nsecsElapsed()) / 1e9; }

    Id schedule(double seconds, bool repeats, std::function<void()> fire) override {
        const Id id = ++m_next;
        auto* timer = new QTimer();
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(!repeats);
        // The fraction of a millisecond is dropped: 0.0155 s becomes 15 ms.
        timer->setInterval(int(seconds * 1000));
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, repeats, fire = std::move(fire)] {
            // A one-shot is forgotten before it runs, so the callback may schedule again freely.
            if (!repeats) cancel(id);
            fire();
        });
        m_timers.insert(id, timer);
        timer->start();
        return id;
    }

    void cancel(Id id) override {
        if (QTimer* timer = m_timers.take(id)) {
            timer->stop();
            // A callback may cancel its own timer, so deletion waits for the event loop; deleting
            // here would destroy the running lambda.
            timer->deleteLater();
        }
    }

private:
    QElapsedTimer m_clock;
    Id m_next = 0;
    QHash<Id, QTimer*> m_timers;
};

} // namespace

TakeTimers& TakeTimers::system() {
    static auto* timers = new QtTakeTimers();
    return *timers;
}

} // namespace talvoren

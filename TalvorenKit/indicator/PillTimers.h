#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>

namespace talvoren {

// The time and the delayed work of the indicator panel: fades, the delayed hide and the mouse
// check. Tests drive their own by hand. Main thread.
class PillTimers {
public:
    using Id = quint64;
    virtual ~PillTimers() = default;
    virtual QDateTime now() const = 0;
    // Runs `work` once, `seconds` from now, on the main thread.
    virtual Id after(double seconds, std::function<void()> work) = 0;
    // Forgets work not yet run; unknown ids are ignored.
    virtual void cancel(Id id) = 0;
};

// QTimer-backed timers on the wall clock; `speed` above 1 runs the indicator's time faster
// (the demo's test runs it that way).
class QtPillTimers final : public PillTimers {
public:
    explicit QtPillTimers(double speed = 1.0);
    ~QtPillTimers() override;
    QDateTime now() const override;
    Id after(double seconds, std::function<void()> work) override;
    void cancel(Id id) override;

private:
    QObject m_context;
    QHash<Id, QTimer*> m_pending;
    Id m_next = 1;
    double m_speed = 1;
    QDateTime m_start;
    QElapsedTimer m_elapsed;
};

} // namespace talvoren

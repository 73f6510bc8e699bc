/*
 * Lets a test decide when timed work runs: nothing fires until advance(), which steps the clock
 * from one due timer to the next and calls each on the caller's thread. Pending timers sit in one
 * map keyed by id. The pill timers hold only a reference to that clock, so both kinds share its
 * time and ids, and the clock must outlive them.
 */
#pragma once

#include "dictation/TakeTimers.h"
#include "indicator/PillTimers.h"

#include <QDateTime>

#include <map>

namespace talvoren::testing {

// Timers on a clock the test moves: advance() runs what falls due, in time order, repeating
// timers again at their interval.
class ManualTimers final : public TakeTimers {
public:
    double now() const override { return m_now; }

    Id schedule(double seconds, bool repeats, std::function<void()> fire) override {
        const Id id = ++m_next;
        m_pending[id] = {m_now + seconds, repeats ? seconds : 0, std::move(fire)};
        return id;
    }

    void cancel(Id id) override { m_pending.erase(id); }

    void advance(double seconds) {
        const double end = m_now + seconds;
        for (;;) {
            auto due = m_pending.end();
            // At equal times the lower id wins, the timer scheduled first. The 1e-9 absorbs
            // rounding: ten advances of 0.1 reach 0.9999999999999999, and a timer due at 1 must
            // still fire.
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
                if (it->second.at <= end + 1e-9 && (due == m_pending.end() || it->second.at < due->second.at))
                    due = it;
            if (due == m_pending.end()) break;
            m_now = std::max(m_now, due->second.at);
            // Copied out, and the map updated before the call, because the callback may cancel its
            // own timer or schedule others.
            std::function<void()> fire = due->second.fire;
            if (due->second.interval > 0)
                due->second.at += due->second.interval;
            else
                m_pending.erase(due);
            fire();
        }
        m_now = end;
    }

    size_t pendingCount() const { return m_pending.size(); }

private:
    struct Pending {
        double at;
        double interval;
        std::function<void()> fire;
    };
    double m_now = 0;
    Id m_next = 0;
    std::map<Id, Pending> m_pending;
};

// The indicator's timers on the same clock, so one advance() moves both.
class ManualPillTimers final : public PillTimers {
public:
    explicit ManualPillTimers(ManualTimers& clock) : m_clock(clock) {}
    QDateTime now() const override {
        return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000 + qint64(m_clock.now() * 1000), Qt::UTC);
    }
    Id after(double seconds, std::function<void()> work) override {
        return m_clock.schedule(seconds, false, std::move(work));
    }
    void cancel(Id id) override { m_clock.cancel(id); }

private:
    ManualTimers& m_clock;
};

} // namespace talvoren::testing

/*
 * Holds each piece of work in a map with its due time and runs it synchronously inside advance(),
 * so no event loop or real time is involved.
 */
#pragma once

#include "indicator/PillTimers.h"

#include <QDateTime>

#include <map>
#include <utility>

namespace talvoren::testing {

// Indicator timers on a clock the test moves by hand: advance() runs every piece of work that
// falls due, in time order.
class ManualPillTimers final : public PillTimers {
public:
    explicit ManualPillTimers(QDateTime start = QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC))
        : m_now(std::move(start)) {}

    QDateTime now() const override { return m_now; }

    Id after(double seconds, std::function<void()> work) override {
        const Id id = m_next++;
        // The 0.5 makes the cast round to the nearest millisecond, so 0.09 s is 90 even if the
        // product lands just below.
        m_pending.emplace(id,
                          Item{m_now.addMSecs(static_cast<qint64>(seconds * 1000.0 + 0.5)), std::move(work)});
        return id;
    }

    void cancel(Id id) override { m_pending.erase(id); }

    void advance(double seconds) {
        const QDateTime end = m_now.addMSecs(static_cast<qint64>(seconds * 1000.0 + 0.5));
        // The scan starts over after each item, so work scheduled by other work also runs if due
        // by the end; on equal times the lower id, scheduled first, goes first.
        for (;;) {
            auto due = m_pending.end();
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
                if (it->second.at <= end && (due == m_pending.end() || it->second.at < due->second.at))
                    due = it;
            if (due == m_pending.end()) break;
            m_now = std::max(m_now, due->second.at);
            // Moved out and erased before the call, so the work may schedule or cancel timers
            // without upsetting this loop.
            std::function<void()> work = std::move(due->second.work);
            m_pending.erase(due);
            work();
        }
        m_now = end;
    }

    std::size_t pending() const { return m_pending.size(); }

private:
    struct Item {
        QDateTime at;
        std::function<void()> work;
    };
    QDateTime m_now;
    std::map<Id, Item> m_pending;
    Id m_next = 1;
};

} // namespace talvoren::testing

/*
 * Lets a test drive a save delay by hand: the delay writes its deadline and callback into a shared
 * clock, and advancing that clock runs the callback once due.
 */
#pragma once

#include "shell/ScratchpadStore.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDateTime>

#include <memory>

namespace talvoren::testing {

// A test clock and the store's save delay on it: nothing happens until the test moves time on.
struct ManualTime {
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(8, 0, 0), Qt::UTC);
    QDateTime due;
    std::function<void()> fire;

    void advance(std::chrono::milliseconds step) {
        now = now.addMSecs(step.count());
        if (fire && due <= now) {
            // Cleared before the call, so a callback that starts the delay again keeps its new
            // one, which waits for the next advance.
            auto f = std::move(fire);
            fire = nullptr;
            f();
        }
    }
};

class ManualSaveDelay final : public SaveDelay {
public:
    explicit ManualSaveDelay(std::shared_ptr<ManualTime> time) : m_time(std::move(time)) {}
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        // Starting again replaces the pending deadline and callback.
        m_time->due = m_time->now.addMSecs(delay.count());
        m_time->fire = std::move(fire);
    }
    void stop() override { m_time->fire = nullptr; }
    bool isActive() const override { return bool(m_time->fire); }

private:
    std::shared_ptr<ManualTime> m_time;
};

} // namespace talvoren::testing

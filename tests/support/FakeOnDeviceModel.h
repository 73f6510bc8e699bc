/*
 * Logs each prompt, then hands the call to a replaceable function that produces the reply. The
 * mutex covers the prompt log and the prewarm count, which can be read while another thread is
 * responding.
 */
#pragma once

#include "platform/OnDeviceLanguageModel.h"

#include <QStringList>

#include <functional>
#include <mutex>

namespace talvoren::testing {

// An on-device model that a test controls: its availability, its answers, and what it was asked.
class FakeOnDeviceModel final : public OnDeviceLanguageModel {
public:
    // The mutex does not cover this field or `answer`, so set them before another thread uses the
    // model.
    Availability state = Availability::available;
    std::function<QString(const QString& instructions, const QString& prompt, const CancellationToken&)> answer =
        [](const QString&, const QString& prompt, const CancellationToken&) { return QStringLiteral("on-device: ") + prompt; };

    Availability availability() const override { return state; }
    QString respond(const QString& instructions, const QString& prompt, const CancellationToken& cancel) override {
        {
            std::lock_guard lock(m_mutex);
            m_prompts << prompt;
        }
        // Called after the lock is released, so an `answer` that blocks or calls prompts() does
        // not deadlock.
        return answer(instructions, prompt, cancel);
    }
    void prewarm() override {
        std::lock_guard lock(m_mutex);
        ++m_prewarms;
    }

    QStringList prompts() const {
        std::lock_guard lock(m_mutex);
        return m_prompts;
    }
    int prewarms() const {
        std::lock_guard lock(m_mutex);
        return m_prewarms;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_prompts;
    int m_prewarms = 0;
};

} // namespace talvoren::testing

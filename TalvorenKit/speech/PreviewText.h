#pragma once

#include <QDeadlineTimer>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace talvoren {

// The live preview's text of a stopped take. The recogniser may still be decoding the last words
// it was fed when the take ends: text() waits for its final result, at most until the end of the
// window the session was given for it. Any thread; copies share the one text.
class PreviewText {
public:
    // A text that is already final ("" without a session).
    PreviewText(const QString& text = QString()) : m_state(std::make_shared<State>()) {
        m_state->text = text;
        m_state->final = true;
    }

    QString text() const {
        std::unique_lock lock(m_state->lock);
        m_state->changed.wait_until(lock, m_state->until.deadline<std::chrono::steady_clock>(),
                                    [this] { return m_state->final; });
        return m_state->text;
    }

    // The session's side: a text still growing, then its final word, or the window's end.
    static PreviewText growing() {
        PreviewText out;
        out.m_state->final = false;
        out.m_state->until = QDeadlineTimer(QDeadlineTimer::Forever);
        return out;
    }
    void update(const QString& text, bool final) const {
        {
            std::lock_guard lock(m_state->lock);
            if (m_state->final) return;
            m_state->text = text;
            m_state->final = final;
        }
        if (final) m_state->changed.notify_all();
    }
    void close() const {
        {
            std::lock_guard lock(m_state->lock);
            m_state->final = true;
        }
        m_state->changed.notify_all();
    }
    // Waits end by `deadline` even if the session never closes.
    void closeBy(QDeadlineTimer deadline) const {
        std::lock_guard lock(m_state->lock);
        m_state->until = deadline;
    }
    // The text so far, without waiting.
    QString latest() const {
        std::lock_guard lock(m_state->lock);
        return m_state->text;
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        QString text;
        bool final = false;
        QDeadlineTimer until;
    };
    std::shared_ptr<State> m_state;
};

} // namespace talvoren

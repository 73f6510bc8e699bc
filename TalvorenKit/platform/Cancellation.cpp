/*
 * Copies of a token share one State, whose mutex guards the callbacks and the ids of those being
 * run. Cancelling sets the flag, takes the whole callback map, wakes waiting threads and then runs
 * the callbacks unlocked. Dropping a registration removes its callback or, if cancellation has
 * already taken it, blocks until it has returned.
 */
#include "platform/Cancellation.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace talvoren {

struct CancellationToken::Registration::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::map<unsigned long long, std::function<void()>> callbacks;
    std::set<unsigned long long> running;
    unsigned long long nextId = 1;
};

CancellationToken::CancellationToken() : m_state(std::make_shared<Registration::State>()) {}

void CancellationToken::cancel() const {
    std::map<unsigned long long, std::function<void()>> toRun;
    {
        std::lock_guard lock(m_state->mutex);
        // exchange() returns the old flag, so a second cancel() returns here, perhaps while the
        // first is still running callbacks.
        if (m_state->cancelled.exchange(true)) return;
        toRun.swap(m_state->callbacks);
        // Marked under the lock that empties the map, so reset() finds an id in one or the other
        // and cannot return before a taken callback has run.
        for (const auto& entry : toRun)
            m_state->running.insert(entry.first);
    }
    m_state->changed.notify_all();
    // Outside the lock, so a callback may take locks of its own that a registering thread holds.
    // A registration being dropped meanwhile waits for its callback to finish (see reset()).
    for (auto& [id, callback] : toRun) {
        callback();
        std::lock_guard lock(m_state->mutex);
        m_state->running.erase(id);
    }
    m_state->changed.notify_all();
}

bool CancellationToken::isCancelled() const {
    return m_state->cancelled.load();
}

bool CancellationToken::wait(std::chrono::nanoseconds duration) const {
    std::unique_lock lock(m_state->mutex);
    // wait_for gives the flag's value at the end: false after a full timeout, hence the negation.
    return !m_state->changed.wait_for(lock, duration, [this] { return m_state->cancelled.load(); });
}

CancellationToken::Registration CancellationToken::onCancel(std::function<void()> callback) const {
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled.load()) {
            const auto id = m_state->nextId++;
            m_state->callbacks.emplace(id, std::move(callback));
            return Registration(m_state, id);
        }
    }
    // Already cancelled: runs unlocked, and the empty registration returned has nothing to remove.
    callback();
    return {};
}

CancellationToken::Registration::Registration(std::shared_ptr<State> state, unsigned long long id)
    : m_state(std::move(state)), m_id(id) {}

CancellationToken::Registration::Registration(Registration&& other) noexcept
    : m_state(std::move(other.m_state)), m_id(other.m_id) {
    other.m_id = 0;
}

CancellationToken::Registration& CancellationToken::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

CancellationToken::Registration::~Registration() {
    reset();
}

void CancellationToken::Registration::reset() {
    if (!m_state) return;
    {
        // The callback may be running on the cancelling thread right now; what it touches must
        // outlive it.
        std::unique_lock lock(m_state->mutex);
        m_state->callbacks.erase(m_id);
        // A callback must not drop its own registration: its id leaves `running` only after it
        // returns, so this would wait for ever.
        m_state->changed.wait(lock, [this] { return !m_state->running.contains(m_id); });
    }
    m_state.reset();
    m_id = 0;
}

} // namespace talvoren

#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace talvoren {

// Thrown by work that stopped because its token was cancelled. It is no failure of the work
// itself: callers neither retry it nor fall back to another engine.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "Cancelled"; }
};

// A flag shared between whoever starts a piece of background work and the work itself.
//
// Copies share one state: cancel any copy and every copy reads cancelled. A default-made token
// has its own state, so work given none can still be handed a token that nobody cancels.
// Thread-safe; cancel() may be called from any thread, any number of times.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;
    void throwIfCancelled() const {
        if (isCancelled()) throw Cancelled();
    }

    // Waits for the duration; true when it ran out, false as soon as the token is cancelled.
    bool wait(std::chrono::nanoseconds duration) const;

    // Runs `callback` once when the token is cancelled (at once, on this thread, when it already
    // is) until the returned registration is destroyed. The callback runs on the cancelling
    // thread and must not block; it wakes the work up, the work does the rest.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

    private:
        friend class CancellationToken;
        struct State;
        Registration(std::shared_ptr<State> state, unsigned long long id);
        void reset();
        std::shared_ptr<State> m_state;
        unsigned long long m_id = 0;
    };
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

private:
    std::shared_ptr<Registration::State> m_state;
};

} // namespace talvoren

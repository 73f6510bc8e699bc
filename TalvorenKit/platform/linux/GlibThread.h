#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace talvoren {

// A thread of its own for one GLib library: it runs a GLib main loop on a context of its own, so
// whatever the library attaches to the thread's context is dispatched there and never on the Qt
// main thread (whose event loop runs GLib's default context), and every call into the library
// runs on it, one at a time.
//
// `call` runs work on the thread and waits for it at most `deadlineMs`; past that the caller gets
// none, the work is marked abandoned (long loops check `abandoned()` and stop), and later calls
// give none at once until the thread is free again. `ask` is `call` for work that must run all the
// same: given up on, it still runs in its turn (a late answer the work keeps for the next
// question). `run` waits however long the work takes, behind any work that holds the thread. Any
// thread may call; work that itself calls runs in place.
class GlibThread {
public:
    explicit GlibThread(const char* name);
    GlibThread(const GlibThread&) = delete;
    GlibThread& operator=(const GlibThread&) = delete;

    template <typename F> auto call(int deadlineMs, F work) -> std::optional<decltype(work())> {
        using R = decltype(work());
        auto result = std::make_shared<std::optional<R>>();
        if (!post(deadlineMs, [result, work = std::move(work)]() mutable { *result = work(); })) return {};
        return std::move(*result);
    }
    template <typename F> auto ask(int deadlineMs, F work) -> std::optional<decltype(work())> {
        using R = decltype(work());
        auto result = std::make_shared<std::optional<R>>();
        if (!post(
                deadlineMs, [result, work = std::move(work)]() mutable { *result = work(); }, true))
            return {};
        return std::move(*result);
    }
    // What the work throws is thrown here, in the caller's thread.
    template <typename F> auto run(F work) -> decltype(work()) {
        using R = decltype(work());
        std::exception_ptr error;
        if constexpr (std::is_void_v<R>) {
            post(-1, [&error, &work] {
                try {
                    work();
                } catch (...) {
                    error = std::current_exception();
                }
            });
            if (error) std::rethrow_exception(error);
        } else {
            std::optional<R> result;
            post(-1, [&result, &error, &work] {
                try {
                    result = work();
                } catch (...) {
                    error = std::current_exception();
                }
            });
            if (error) std::rethrow_exception(error);
            return std::move(*result);
        }
    }
    // Runs work on the thread without waiting for it; for releasing objects.
    void later(std::function<void()> work);

    bool isCurrentThread() const;
    // On any such thread: whether the caller waiting for the running work has given up.
    static bool abandoned();
    // Whether work a caller gave up on still occupies the thread.
    bool isStuck() const { return m_stuck.load(); }

protected:
    ~GlibThread() = default;

private:
    struct Job;
    // A negative deadline waits for good. Work given up on is skipped unless `runAbandoned`.
    bool post(int deadlineMs, std::function<void()> work, bool runAbandoned = false);
    void enqueue(std::shared_ptr<Job> job);

    struct Private;
    Private* d;
    std::atomic<bool> m_stuck{false};
};

} // namespace talvoren

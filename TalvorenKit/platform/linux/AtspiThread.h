#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace talvoren {

// The one thread that talks to libatspi. libatspi dispatches its D-Bus connections on the main
// context it is given and makes blocking calls from inside that dispatch; on the Qt main thread
// (whose event loop runs the default GLib context) one application that answers late or never
// would freeze this program, and through it the application. Here it costs only that read. The
// connections libatspi opens to single applications later are dispatched here too (see the end of
// AtspiThread.cpp), never on the main thread.
//
// `call` runs work on the thread and waits for it at most `deadlineMs`; past that the caller gets
// none, the work is marked abandoned (long loops check `abandoned()` and stop), and later calls
// give none at once until the thread is free again. Any thread may call; work that itself calls
// runs in place.
class AtspiThread {
public:
    static AtspiThread& shared();

    template <typename F> auto call(int deadlineMs, F work) -> std::optional<decltype(work())> {
        using R = decltype(work());
        auto result = std::make_shared<std::optional<R>>();
        if (!post(deadlineMs, [result, work = std::move(work)]() mutable { *result = work(); })) return {};
        return std::move(*result);
    }
    // Runs work on the thread without waiting for it; for releasing objects.
    void later(std::function<void()> work);

    static bool isCurrent();
    // On the thread: whether the caller waiting for the running work has given up.
    static bool abandoned();
    // Whether work a caller gave up on still occupies the thread.
    bool isStuck() const { return m_stuck.load(); }

private:
    AtspiThread();
    struct Job;
    bool post(int deadlineMs, std::function<void()> work);
    void enqueue(std::shared_ptr<Job> job);

    struct Private;
    Private* d;
    std::atomic<bool> m_stuck{false};
};

} // namespace talvoren

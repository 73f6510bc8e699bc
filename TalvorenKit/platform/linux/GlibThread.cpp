/*
 * Runs work on a dedicated thread with its own GLib main context and loop. post() and later() wrap
 * the work in a shared Job, and enqueue() attaches it to the context as a one-shot source. post()
 * waits for the job up to a deadline, later() does not wait. Work that overruns its deadline marks
 * the thread stuck, and further posts with a deadline are turned away until it ends.
 */
#include <glib.h>

#include "platform/linux/GlibThread.h"

#include "platform/SystemLibraries.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace talvoren {

namespace {
thread_local const GlibThread* currentThread = nullptr;
thread_local const std::atomic<bool>* currentAbandoned = nullptr;
} // namespace

// Shared by the waiting caller and the queued source, so it stays valid when the caller gives up
// first. The mutex guards done and started.
struct GlibThread::Job {
    std::function<void()> work;
    std::atomic<bool> abandoned{false};
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool started = false;
    bool runAbandoned = false;
};

struct GlibThread::Private {
    GMainContext* context = nullptr;
};

GlibThread::GlibThread(const char* name) : d(new Private) {
    SystemLibraries::prepare();
    d->context = g_main_context_new();
    std::mutex mutex;
    std::condition_variable ready;
    bool running = false;
    // Never joined: the thread serves until the process ends, like the object itself.
    std::thread([this, name, &mutex, &ready, &running] {
        ::pthread_setname_np(::pthread_self(), name);
        currentThread = this;
        GMainContext* context = d->context;
        // Asynchronous GLib calls made by the work then deliver their callbacks to this loop
        // instead of the global default context.
        g_main_context_push_thread_default(context);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        {
            std::lock_guard lock(mutex);
            running = true;
        }
        ready.notify_one();
        g_main_loop_run(loop);
    }).detach();
    std::unique_lock lock(mutex);
    ready.wait(lock, [&running] { return running; });
}

bool GlibThread::isCurrentThread() const {
    return currentThread == this;
}

// Lets running work ask whether its caller has stopped waiting; outside a queued job it is false.
bool GlibThread::abandoned() {
    return currentAbandoned && currentAbandoned->load();
}

void GlibThread::enqueue(std::shared_ptr<Job> queued) {
    GSource* source = g_idle_source_new();
    // Idle sources have a lower priority by default, so steady activity on the context could hold
    // the jobs back.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    struct Held {
        std::shared_ptr<Job> job;
        GlibThread* thread;
    };
    auto* held = new Held{std::move(queued), this};
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto* entry = static_cast<Held*>(data);
            Job& job = *entry->job;
            if (job.runAbandoned || !job.abandoned.load()) {
                {
                    std::lock_guard lock(job.mutex);
                    job.started = true;
                }
                currentAbandoned = &job.abandoned;
                job.work();
                currentAbandoned = nullptr;
            }
            // Free the work's captures here, where the library's objects may be released.
            job.work = nullptr;
            {
                std::lock_guard lock(job.mutex);
                job.done = true;
            }
            job.finished.notify_all();
            // Runs after done was set under the mutex, so it comes after post() has set m_stuck
            // for this job and cannot be overwritten by it.
            if (job.abandoned.load()) entry->thread->m_stuck = false;
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<Held*>(data); });
    g_source_attach(source, d->context);
    // The context holds its own reference; the source, and with it Held, goes once the callback
    // has returned G_SOURCE_REMOVE.
    g_source_unref(source);
}

// True means the work has run. After false it may still be running or run later, so with a
// deadline it must not refer to the caller's locals. A negative deadline waits without limit, even
// behind stuck work. On the thread itself the work runs at once, as waiting there would block the
// loop that has to run it.
bool GlibThread::post(int deadlineMs, std::function<void()> work, bool runAbandoned) {
    if (isCurrentThread()) {
        work();
        return true;
    }
    const bool forGood = deadlineMs < 0;
    if (!forGood && m_stuck.load()) return false;
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->runAbandoned = runAbandoned;
    enqueue(job);
    std::unique_lock lock(job->mutex);
    if (forGood) {
        job->finished.wait(lock, [&job] { return job->done; });
        return true;
    }
    if (job->finished.wait_for(lock, std::chrono::milliseconds(std::max(1, deadlineMs)),
                               [&job] { return job->done; }))
        return true;
    job->abandoned = true;
    // Work that has not started is skipped (or runs in its turn, when asked to); work that has keeps
    // the thread until the library's own time-out ends it, and nobody else should queue behind it
    // meanwhile.
    if (job->started) m_stuck = true;
    return false;
}

void GlibThread::later(std::function<void()> work) {
    if (isCurrentThread()) {
        work();
        return;
    }
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    enqueue(std::move(job));
}

} // namespace talvoren

#include <atspi/atspi.h>

#include "platform/linux/AtspiThread.h"

#include <thread>

#include <dlfcn.h>

namespace talvoren {

namespace {
thread_local bool onAtspiThread = false;
thread_local const std::atomic<bool>* currentAbandoned = nullptr;
} // namespace

struct AtspiThread::Job {
    std::function<void()> work;
    std::atomic<bool> abandoned{false};
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool started = false;
};

struct AtspiThread::Private {
    GMainContext* context = nullptr;
};

AtspiThread::AtspiThread() : d(new Private) {
    d->context = g_main_context_new();
    std::mutex mutex;
    std::condition_variable ready;
    bool running = false;
    // Never joined: the thread serves until the process ends, like the object itself.
    std::thread([this, &mutex, &ready, &running] {
        onAtspiThread = true;
        GMainContext* context = d->context;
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

AtspiThread& AtspiThread::shared() {
    static AtspiThread* thread = new AtspiThread;
    return *thread;
}

bool AtspiThread::isCurrent() {
    return onAtspiThread;
}

bool AtspiThread::abandoned() {
    return currentAbandoned && currentAbandoned->load();
}

void AtspiThread::enqueue(std::shared_ptr<Job> queued) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    auto* held = new std::shared_ptr<Job>(std::move(queued));
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            Job& job = **static_cast<std::shared_ptr<Job>*>(data);
            if (!job.abandoned.load()) {
                {
                    std::lock_guard lock(job.mutex);
                    job.started = true;
                }
                currentAbandoned = &job.abandoned;
                job.work();
                currentAbandoned = nullptr;
            }
            // Free the work's captures here, where libatspi objects may be released.
            job.work = nullptr;
            {
                std::lock_guard lock(job.mutex);
                job.done = true;
            }
            job.finished.notify_all();
            if (job.abandoned.load()) AtspiThread::shared().m_stuck = false;
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::shared_ptr<Job>*>(data); });
    g_source_attach(source, d->context);
    g_source_unref(source);
}

bool AtspiThread::post(int deadlineMs, std::function<void()> work) {
    if (onAtspiThread) {
        work();
        return true;
    }
    if (m_stuck.load()) return false;
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    enqueue(job);
    std::unique_lock lock(job->mutex);
    if (job->finished.wait_for(lock, std::chrono::milliseconds(std::max(1, deadlineMs)),
                               [&job] { return job->done; }))
        return true;
    job->abandoned = true;
    // Work that has not started is skipped; work that has keeps the thread until libatspi's own
    // time-out ends it, and nobody else should queue behind it meanwhile.
    if (job->started) m_stuck = true;
    return false;
}

void AtspiThread::later(std::function<void()> work) {
    if (onAtspiThread) {
        work();
        return;
    }
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    enqueue(std::move(job));
}

} // namespace talvoren

// libatspi opens a connection of its own to every application that offers one and attaches it to
// the default GLib context, which Qt's main thread runs: that thread would then handle the
// connection's messages (its application closing, say) while the AT-SPI thread works on the same
// objects. Standing in for libatspi's own set-up, this attaches every connection set up on the
// AT-SPI thread to that thread's context instead, from the moment it exists.
extern "C" void atspi_dbus_connection_setup_with_g_main(DBusConnection* connection, GMainContext* context) {
    using Setup = void (*)(DBusConnection*, GMainContext*);
    static const auto libatspi =
        reinterpret_cast<Setup>(::dlsym(RTLD_NEXT, "atspi_dbus_connection_setup_with_g_main"));
    if (talvoren::AtspiThread::isCurrent() && (!context || context == g_main_context_default()))
        context = g_main_context_get_thread_default();
    if (libatspi) libatspi(connection, context);
}

#include "meetings/SerialQueue.h"

#include <pthread.h>

namespace talvoren {

SerialQueue::SerialQueue(const QString& label) {
    m_thread = std::thread([this, name = label.right(15).toUtf8()] {
        // The system keeps 15 characters of a thread's name: the label's end tells queues apart.
        pthread_setname_np(pthread_self(), name.constData());
        loop();
    });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void SerialQueue::async(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_changed.notify_all();
}

void SerialQueue::sync(const std::function<void()>& job) {
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    async([&] {
        job();
        std::lock_guard lock(doneMutex);
        done = true;
        doneChanged.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneChanged.wait(lock, [&] { return done; });
}

void SerialQueue::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Jobs queued before the end still run: a track is never left half written.
            if (m_jobs.empty()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace talvoren

#include "knowledge/MCPToolQueue.h"

#include "knowledge/MCPServer.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace talvoren {

MCPToolQueue::MCPToolQueue(MCPServer& server, int workers, int capacity, qsizetype budget,
                           std::function<void()> answered)
    : m_server(server), m_capacity(std::max(capacity, 1)), m_budget(budget), m_answered(std::move(answered)) {
    for (int i = 0; i < std::max(workers, 1); ++i)
        m_workers.emplace_back([this] { work(false); });
    // One more for single messages alone: a small call never waits for a message of a batch.
    m_workers.emplace_back([this] { work(true); });
}

MCPToolQueue::~MCPToolQueue() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_runnable.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

bool MCPToolQueue::submit(Ticket ticket, const Client& client, MCPHTTP::BodyAnswer answer,
                          std::vector<Ticket>& putOut) {
    const MCPServer::StoreWait waits = m_server.storeWait(answer.body());
    {
        std::lock_guard lock(m_lock);
        if (int(m_tasks.size()) >= m_capacity) {
            const auto victim = surplus(client);
            if (victim == m_tasks.end()) return false;
            putOut.push_back(victim->ticket);
            forget(victim);
        }
        m_tasks.push_back({ticket, client, std::move(answer), ++m_clock});
        m_tasks.back().waits = waits;
        ++address(client).held;
        ++session(client).held;
    }
    // Every worker looks: the one kept for single messages may not take it.
    m_runnable.notify_all();
    return true;
}

bool MCPToolQueue::cancel(quint64 id) {
    bool begun = false;
    {
        std::lock_guard lock(m_lock);
        const auto task = std::find_if(m_tasks.begin(), m_tasks.end(),
                                       [id](const Task& t) { return t.ticket.id == id && !t.cancelled; });
        if (task == m_tasks.end()) return false;
        begun = task->lastRun != 0;
        // A running message is let finish by its worker, which then drops it.
        if (task->running)
            task->cancelled = true;
        else
            forget(task);
    }
    // What it kept of the budget may let another begin.
    m_runnable.notify_all();
    return begun;
}

bool MCPToolQueue::expire(quint64 id) {
    bool delivered = false;
    {
        std::lock_guard lock(m_lock);
        const auto task = std::find_if(m_tasks.begin(), m_tasks.end(), [id](const Task& t) {
            return t.ticket.id == id && !t.cancelled && !t.expired;
        });
        // An answer made but not yet taken comes by takeDone all the same.
        if (task == m_tasks.end())
            return std::any_of(m_done.begin(), m_done.end(), [id](const Done& d) { return d.ticket.id == id; });
        if (task->lastRun == 0) {
            forget(task);
        } else if (task->running) {
            // Its worker answers it once the message ends: what that message did is told too.
            task->expired = true;
            return true;
        } else {
            task->answer.stop();
            deliver(task);
            delivered = true;
        }
    }
    m_runnable.notify_all();
    if (delivered) m_answered();
    return delivered;
}

void MCPToolQueue::deliver(std::list<Task>::iterator task) {
    MCPHTTP::Response response = task->answer.take();
    // Until the server takes it, the answer keeps its bytes of the budget; the rest of what was
    // kept for it is free.
    task->reserved -= response.body.size();
    m_done.push_back({task->ticket, std::move(response)});
    forget(task);
}

std::vector<MCPToolQueue::Done> MCPToolQueue::takeDone() {
    std::vector<Done> done;
    {
        std::lock_guard lock(m_lock);
        done = std::exchange(m_done, {});
        // The server holds them from now on, and says so with setHeld.
        for (const Done& answer : done)
            m_reserved -= answer.response.body.size();
    }
    return done;
}

void MCPToolQueue::setHeld(qsizetype bytes) {
    bool wake = false;
    {
        std::lock_guard lock(m_lock);
        // Only a request waiting for room is woken, not every worker at every send.
        wake = bytes < m_held && m_wantsRoom;
        m_held = bytes;
    }
    if (wake) m_runnable.notify_all();
}

bool MCPToolQueue::wantsRoom() {
    std::lock_guard lock(m_lock);
    return m_wantsRoom;
}

void MCPToolQueue::forget(std::list<Task>::iterator task) {
    for (auto* shares : {&m_addresses, &m_sessions}) {
        const QString key = shares == &m_addresses ? task->client.address
                                                   : task->client.address + QChar(0) + task->client.session;
        const auto share = shares->find(key);
        if (share != shares->end() && --share->held <= 0) shares->erase(share);
    }
    m_reserved -= task->reserved;
    m_tasks.erase(task);
}

bool MCPToolQueue::fits(const Task& task) const {
    // With nothing begun and nothing held, one always may: an answer larger than the whole
    // budget is then made alone.
    if (m_reserved == 0 && m_held == 0) return true;
    const bool batch = task.answer.batch();
    const qsizetype share = batch ? MCPHTTP::maxAnswerBytes : singleShare;
    const qsizetype room = batch ? m_budget - MCPHTTP::maxAnswerBytes : m_budget;
    return m_held + m_reserved + share <= room;
}

MCPToolQueue::Task* MCPToolQueue::next(bool singleOnly) {
    Task* best = nullptr;
    std::tuple<int, quint64, int, quint64, quint64, quint64> bestKey;
    bool waiting = false;
    // What the tasks wait for is looked at again while any does: once the read has come that
    // far, none waits. One that was waiting ends with it and wakes the workers, so no task is
    // left out for good.
    using Wait = MCPServer::StoreWait;
    int onList = 0, onWords = 0;
    if (std::any_of(m_tasks.begin(), m_tasks.end(), [](const Task& t) { return t.waits != Wait::nothing; })) {
        const Wait now = m_server.storeWait("search_meetings");
        const bool listed = m_server.storeWait("list_meetings") == Wait::nothing;
        for (Task& task : m_tasks) {
            if (now == Wait::nothing || (task.waits == Wait::list && listed)) task.waits = Wait::nothing;
            onList += task.running && task.waits != Wait::nothing;
            onWords += task.running && task.waits == Wait::words;
        }
    }
    const int workers = int(m_workers.size()) - 1;
    for (Task& task : m_tasks) {
        if (task.running || task.cancelled) continue;
        if (singleOnly && (task.answer.batch() || task.waits != Wait::nothing)) continue;
        if (task.waits != Wait::nothing && onList >= std::max(1, workers - 1)) continue;
        if (task.waits == Wait::words && onWords >= std::max(1, workers - 2)) continue;
        if (task.lastRun == 0 && !fits(task)) {
            waiting = true;
            continue;
        }
        const Share& a = address(task.client);
        const Share& s = session(task.client);
        const auto key =
            std::make_tuple(a.running, a.lastRun, s.running, s.lastRun, task.lastRun, task.admitted);
        if (!best || key < bestKey) {
            best = &task;
            bestKey = key;
        }
    }
    // Said by the workers that look at every task.
    if (!singleOnly) {
        m_wantsRoom = waiting;
        if (!waiting) m_roomTold = false;
    }
    return best;
}

std::list<MCPToolQueue::Task>::iterator MCPToolQueue::surplus(const Client& newcomer) {
    const int ownAddress = m_addresses.value(newcomer.address).held;
    const int ownSession = m_sessions.value(newcomer.address + QChar(0) + newcomer.session).held;
    auto victim = m_tasks.end();
    int most = 0;
    for (auto task = m_tasks.begin(); task != m_tasks.end(); ++task) {
        if (task->running || task->cancelled || task->lastRun != 0) continue;
        // Compared where the two clients part: their addresses, else their sessions. Two
        // connections of one session hold a request each, which is their equal share.
        const bool otherAddress = task->client.address != newcomer.address;
        if (!otherAddress && task->client.session == newcomer.session) continue;
        const int held = otherAddress ? address(task->client).held : session(task->client).held;
        const int own = otherAddress ? ownAddress : ownSession;
        // After the exchange the other still holds at least as many as the newcomer.
        if (held <= own + 1 || held < most) continue;
        // The latest of those holding most goes: the earlier ones have waited longer.
        most = held;
        victim = task;
    }
    return victim;
}

void MCPToolQueue::work(bool singleOnly) {
    std::unique_lock lock(m_lock);
    for (;;) {
        Task* task = nullptr;
        m_runnable.wait(lock, [&] {
            if (m_stopping) return true;
            task = next(singleOnly);
            return task || (m_wantsRoom && !m_roomTold);
        });
        if (m_stopping) return;
        // The server hears once that room is wanted, so that it may make some.
        if (!task) {
            m_roomTold = true;
            lock.unlock();
            m_answered();
            lock.lock();
            continue;
        }
        if (task->lastRun == 0) {
            task->reserved = task->answer.batch() ? MCPHTTP::maxAnswerBytes : singleShare;
            m_reserved += task->reserved;
        }
        task->running = true;
        task->lastRun = ++m_clock;
        for (Share* share : {&address(task->client), &session(task->client)}) {
            ++share->running;
            share->lastRun = task->lastRun;
        }
        lock.unlock();
        task->answer.step(m_server);
        lock.lock();
        task->running = false;
        // A message past its share counts as what it made.
        const qsizetype made = std::max(task->reserved, task->answer.bytes());
        m_reserved += made - task->reserved;
        task->reserved = made;
        for (Share* share : {&address(task->client), &session(task->client)})
            --share->running;
        const auto at =
            std::find_if(m_tasks.begin(), m_tasks.end(), [task](const Task& t) { return &t == task; });
        bool answered = false;
        if (task->cancelled) {
            forget(at);
            m_runnable.notify_all();
        } else if (task->answer.done() || task->expired) {
            task->answer.stop();
            deliver(at);
            answered = true;
            m_runnable.notify_all();
        }
        if (answered) {
            lock.unlock();
            m_answered();
            lock.lock();
        }
    }
}

} // namespace talvoren

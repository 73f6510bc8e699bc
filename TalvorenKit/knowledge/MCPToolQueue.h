#pragma once

#include "knowledge/MCPHTTP.h"
#include "knowledge/MCPServer.h"

#include <QHash>
#include <QString>

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace talvoren {

// The requests of the HTTP server that call tools, answered by a few worker threads one message
// at a time, so that no client's batch holds a worker for longer than one of its messages. Each
// client gets its share: the workers go first to the peer address running the fewest messages, then
// within it to the session running the fewest, then to the connection served longest ago; among
// equals, to the one that has waited longest. A newcomer is therefore next in line however many
// messages others have queued. When the queue is full, a client holding more than a newcomer's
// share makes room: its latest request that is not running is put out, to be answered 503. One
// worker more runs only requests of a single message, so that a small call begins at once however
// many batches hold the others.
//
// The answers being made and those the server holds for its clients share one budget of bytes. A
// request begins only when its answer can be made whole within it (a batch's answer ends at the
// ceiling of one answer; a single message is given a share of its own), so that no tool runs for
// an answer that would later be cut, and a batch never takes the room a single call needs: only
// the budget less one ceiling's worth is for batches. A request that cannot begin waits, and is
// answered with a status before anything of it ran if it waits past its deadline.
//
// While the first read of the meetings goes on, the requests that may wait for it leave a worker
// to those that need less: those waiting for the list run on all workers but one, and those
// waiting for the words on all but two (one at the least), so that a call for one meeting is
// answered meanwhile, and the list before the words.
class MCPToolQueue {
public:
    // Who sent a request. Loopback clients share one address and are told apart by session, or
    // by connection.
    struct Client {
        QString address;
        QString session;
    };
    // A connection of the server, told apart from a later one with the same descriptor by its id.
    struct Ticket {
        int fd = -1;
        quint64 id = 0;
    };
    struct Done {
        Ticket ticket;
        MCPHTTP::Response response;
    };

    // `answered` is called from a worker whenever an answer is ready to be taken, and when a
    // request begins to wait for room.
    MCPToolQueue(MCPServer& server, int workers, int capacity, qsizetype budget,
                 std::function<void()> answered);
    ~MCPToolQueue();
    MCPToolQueue(const MCPToolQueue&) = delete;
    MCPToolQueue& operator=(const MCPToolQueue&) = delete;

    // Queues the request; false when there is no room for it. A request put out to make room
    // adds its ticket to `putOut`.
    bool submit(Ticket ticket, const Client& client, MCPHTTP::BodyAnswer answer, std::vector<Ticket>& putOut);
    // The connection went or gave up: its messages not yet begun never run, and its answer is
    // never made. Whether any of it had run, or runs still.
    bool cancel(quint64 id);
    // The request's time is up: nothing more of it begins. Whether any of it had run (or its
    // answer is made): then its answer, with each message that ran and a not-run error for each
    // request that did not, comes by takeDone, at once or when its running message ends.
    // Otherwise it is dropped.
    bool expire(quint64 id);
    // The answers made since the last call.
    std::vector<Done> takeDone();
    // The bytes of answers the server holds for its clients, not yet sent.
    void setHeld(qsizetype bytes);
    // Whether a request waits for room that only the bytes held for clients take.
    bool wantsRoom();
    // What one message alone may make before the budget is asked again: a single message's share.
    static constexpr qsizetype singleShare = 1'000'000;

private:
    struct Task {
        Ticket ticket;
        Client client;
        MCPHTTP::BodyAnswer answer;
        quint64 admitted = 0;
        quint64 lastRun = 0; // 0: never, and nothing of it has run
        bool running = false;
        bool cancelled = false;
        bool expired = false; // answered with what ran once its running message ends
        // Of the budget, once begun: what its answer may come to, or what it has come to.
        qsizetype reserved = 0;
        // What its messages may wait for of the first read of the meetings, as it was when it
        // came or last looked at.
        MCPServer::StoreWait waits = MCPServer::StoreWait::nothing;
    };
    // What one address or session holds and runs, and when it last began a message.
    struct Share {
        int held = 0;
        int running = 0;
        quint64 lastRun = 0;
    };

    // `singleOnly`: the worker that runs only requests of one message which wait for nothing.
    void work(bool singleOnly);
    // The task whose message runs next; none when every task waits on a running message or for
    // room.
    Task* next(bool singleOnly);
    // Whether a task not yet begun may begin within the budget.
    bool fits(const Task& task) const;
    // A task of a client that holds more than the newcomer's share, to put out; none when no
    // client does.
    std::list<Task>::iterator surplus(const Client& newcomer);
    Share& address(const Client& client) { return m_addresses[client.address]; }
    Share& session(const Client& client) { return m_sessions[client.address + QChar(0) + client.session]; }
    void forget(std::list<Task>::iterator task);
    // Hands the task's answer to the server and forgets the task.
    void deliver(std::list<Task>::iterator task);

    MCPServer& m_server;
    const int m_capacity;
    const qsizetype m_budget;
    const std::function<void()> m_answered;
    std::mutex m_lock;
    std::condition_variable m_runnable;
    bool m_stopping = false;
    std::list<Task> m_tasks; // in the order they came; a running one stays where it is
    QHash<QString, Share> m_addresses;
    QHash<QString, Share> m_sessions;
    std::vector<Done> m_done;
    quint64 m_clock = 0;      // counts admissions and messages begun
    qsizetype m_held = 0;     // answers the server holds for its clients
    qsizetype m_reserved = 0; // of requests begun, and answers made but not yet taken
    bool m_wantsRoom = false;
    bool m_roomTold = false; // the server has heard that room is wanted
    std::vector<std::thread> m_workers;
};

} // namespace talvoren

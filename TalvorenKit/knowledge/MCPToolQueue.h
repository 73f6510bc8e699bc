#pragma once

#include "knowledge/MCPHTTP.h"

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
// share makes room: its latest request that is not running is put out, to be answered 503.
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

    // `answered` is called from a worker whenever an answer is ready to be taken.
    MCPToolQueue(MCPServer& server, int workers, int capacity, std::function<void()> answered);
    ~MCPToolQueue();
    MCPToolQueue(const MCPToolQueue&) = delete;
    MCPToolQueue& operator=(const MCPToolQueue&) = delete;

    // Queues the request; false when there is no room for it. A request put out to make room
    // adds its ticket to `putOut`.
    bool submit(Ticket ticket, const Client& client, MCPHTTP::BodyAnswer answer, std::vector<Ticket>& putOut);
    // The connection went or gave up: its messages not yet begun never run, and its answer is
    // never made.
    void cancel(quint64 id);
    // The answers made since the last call.
    std::vector<Done> takeDone();

private:
    struct Task {
        Ticket ticket;
        Client client;
        MCPHTTP::BodyAnswer answer;
        quint64 admitted = 0;
        quint64 lastRun = 0; // 0: never
        bool running = false;
        bool cancelled = false;
    };
    // What one address or session holds and runs, and when it last began a message.
    struct Share {
        int held = 0;
        int running = 0;
        quint64 lastRun = 0;
    };

    void work();
    // The task whose message runs next; none when every task waits on a running message.
    Task* next();
    // A task of a client that holds more than the newcomer's share, to put out; none when no
    // client does.
    std::list<Task>::iterator surplus(const Client& newcomer);
    Share& address(const Client& client) { return m_addresses[client.address]; }
    Share& session(const Client& client) { return m_sessions[client.address + QChar(0) + client.session]; }
    void forget(std::list<Task>::iterator task);

    MCPServer& m_server;
    const int m_capacity;
    const std::function<void()> m_answered;
    std::mutex m_lock;
    std::condition_variable m_runnable;
    bool m_stopping = false;
    std::list<Task> m_tasks; // in the order they came; a running one stays where it is
    QHash<QString, Share> m_addresses;
    QHash<QString, Share> m_sessions;
    std::vector<Done> m_done;
    quint64 m_clock = 0; // counts admissions and messages begun
    std::vector<std::thread> m_workers;
};

} // namespace talvoren

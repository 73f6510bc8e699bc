#include "knowledge/MCPHTTP.h"

#include "knowledge/MCPServer.h"
#include "knowledge/RawHttp.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Tool calls of many clients over real HTTP on loopback: each client gets its share of the
// workers, a request that is not served hears why, and work for a client that left is dropped.
namespace talvoren {
namespace {

using testing::post;
using testing::RawAnswer;
using testing::RawConnection;

// The heavy tool: each search of the dictations waits for a pass the test hands out, so that the
// test knows what runs and what waits.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    int passes = 0;
    int waiting = 0;
    int ran = 0;

    void pass() {
        std::unique_lock held(lock);
        ++waiting;
        changed.notify_all();
        changed.wait(held, [&] { return passes > 0; });
        --passes;
        --waiting;
        ++ran;
        changed.notify_all();
    }
    void release(int count) {
        std::lock_guard held(lock);
        passes += count;
        changed.notify_all();
    }
    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock held(lock);
        return changed.wait_for(held, std::chrono::milliseconds(testing::scaled(10'000)), done);
    }
    int count(const int Gate::*field) {
        std::lock_guard held(lock);
        return this->*field;
    }
};

QByteArray heavyBatch(const QByteArray& extraHeaders = {}) {
    QByteArray batch = "[";
    for (int i = 0; i < 100; ++i)
        batch += (i ? "," : "") + QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(i) +
                 R"(,"method":"tools/call","params":{"name":"search_dictations","arguments":{}}})";
    return post(batch + "]", extraHeaders);
}

const QByteArray smallCall = post(
    R"({"jsonrpc":"2.0","id":"small","method":"tools/call","params":{"name":"list_meetings","arguments":{}}})");
const QByteArray smallAnswer =
    R"({"id":"small","jsonrpc":"2.0","result":{"content":[{"text":"No meetings yet.","type":"text"}],"isError":false}})";

class MCPHTTPShare : public ::testing::Test {
protected:
    Gate gate;
    int proposals = 0; // under gate.lock
    std::unique_ptr<MCPServer> mcp;
    std::unique_ptr<MCPHTTP::Server> http;
    std::thread loop;

    void start(MCPHTTP::Options options) {
        MCPServer::Sources sources;
        sources.version = QStringLiteral("9");
        sources.meetings = [] { return QList<Meeting>{}; };
        sources.shareHistory = [] { return true; };
        sources.history = [this] {
            gate.pass();
            HistoryItem item;
            item.appName = QStringLiteral("Mail");
            item.text = QStringLiteral("the heavy one");
            return QList<HistoryItem>{item};
        };
        sources.proposeAction = [this](const QJsonObject&, const QList<Meeting>&, const QString&) {
            std::lock_guard held(gate.lock);
            ++proposals;
            return MCPServer::ToolResult{QStringLiteral("Queued."), false};
        };
        mcp = std::make_unique<MCPServer>(sources);
        http = std::make_unique<MCPHTTP::Server>(*mcp, QString(), options);
        ASSERT_EQ(http->listen(QStringLiteral("127.0.0.1"), 0), std::nullopt);
        loop = std::thread([this] { http->serve(); });
    }
    void TearDown() override {
        // Whatever still waits is let through, so the workers can stop.
        gate.release(1'000'000);
        if (http) http->stop();
        if (loop.joinable()) loop.join();
        http.reset();
        std::lock_guard held(gate.lock);
        gate.passes = gate.ran = 0;
    }
    // A ping answered on the loop: everything the clients did before it has been seen.
    void settle() {
        RawConnection ping(http->port());
        ASSERT_TRUE(ping.send(post(R"({"jsonrpc":"2.0","id":0,"method":"ping"})")));
        ASSERT_EQ(RawAnswer::from(ping.readAll().value_or(QByteArray())).status, 200);
    }
};

// Two workers, both held by heavy batches of other clients: the small call runs at once, on the
// worker kept for single messages, before any message of theirs ends. With the queue full of one
// other client's requests, its latest waiting one makes room and is told to come back.
TEST_F(MCPHTTPShare, ASmallCallIsAnsweredWhileOthersHeavyBatchesRun) {
    const struct {
        const char* name;
        int capacity;
        QByteArray heavyHeaders;
        in_addr_t heavyFrom;
        bool full; // a third heavy batch waits, and fills the queue
    } cases[] = {
        {"beside heavy batches of others", 64, {}, INADDR_LOOPBACK, false},
        {"the queue full with another session's", 3, "Mcp-Session-Id: batch-runner\r\n", INADDR_LOOPBACK,
         true},
        {"the queue full with another address's", 3, {}, INADDR_LOOPBACK + 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MCPHTTP::Options options;
        options.toolWorkers = 2;
        options.maxPendingTools = c.capacity;
        start(options);
        std::vector<std::unique_ptr<RawConnection>> heavy;
        for (int i = 0; i < (c.full ? 3 : 2); ++i) {
            heavy.push_back(std::make_unique<RawConnection>(http->port(), 0, c.heavyFrom));
            ASSERT_TRUE(heavy.back()->send(heavyBatch(c.heavyHeaders)));
            // Each is queued before the next comes.
            if (i < 2) {
                ASSERT_TRUE(gate.waitFor([&] { return gate.waiting == i + 1; }));
            }
        }
        settle();
        RawConnection small(http->port());
        ASSERT_TRUE(small.send(smallCall));
        settle();
        if (c.full) {
            // The third heavy request, which no worker has begun, makes way.
            const RawAnswer putOut = RawAnswer::from(heavy[2]->readAll().value_or(QByteArray()));
            EXPECT_EQ(putOut.status, 503);
            EXPECT_TRUE(putOut.headerLines.contains("Retry-After: 1"));
        }
        const auto answer = small.readAll(std::chrono::milliseconds(testing::scaled(10'000)));
        ASSERT_TRUE(answer.has_value()) << "the small call waited for the heavy batches";
        EXPECT_EQ(RawAnswer::from(*answer).status, 200);
        EXPECT_EQ(RawAnswer::from(*answer).body, smallAnswer);
        EXPECT_EQ(gate.count(&Gate::ran), 0);
        gate.release(1);
        for (int i = 0; i < 2; ++i)
            EXPECT_FALSE(heavy[size_t(i)]->hasBytes(std::chrono::milliseconds(0))) << "heavy batch " << i;
        TearDown();
    }
}

// A batch past its deadline is answered once the message running then ends: each message that
// ran with its result (a proposal queued in the app is told to its client), each request not run
// with an error its client may send again for. One still waiting, of which nothing ran, hears that
// it may come again.
TEST_F(MCPHTTPShare, ARequestPastItsDeadlineIsAnsweredWithWhatRan) {
    MCPHTTP::Options options;
    options.toolWorkers = 1;
    options.toolDeadline = std::chrono::milliseconds(testing::scaled(300));
    start(options);
    const auto search = [](int id) {
        return R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) +
               R"(,"method":"tools/call","params":{"name":"search_dictations","arguments":{}}})";
    };
    RawConnection client(http->port());
    ASSERT_TRUE(client.send(post(
        R"([{"jsonrpc":"2.0","id":"p","method":"tools/call","params":{"name":"propose_action","arguments":{"commitment_id":"c","kind":"note","title":"t"}}},)" +
        search(1) + "," + search(2) +
        R"(,{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":9}},)" + search(3) +
        "]")));
    ASSERT_TRUE(gate.waitFor([&] { return gate.waiting == 1; }));
    RawConnection waiting(http->port());
    ASSERT_TRUE(waiting.send(heavyBatch()));
    // Its deadline comes after the first's, which has passed by the time it is answered.
    const RawAnswer notBegun = RawAnswer::from(waiting.readAll().value_or(QByteArray()));
    EXPECT_EQ(notBegun.status, 503);
    EXPECT_TRUE(notBegun.headerLines.contains("Retry-After: 1"));
    gate.release(100);
    const RawAnswer answer = RawAnswer::from(client.readAll().value_or(QByteArray()));
    EXPECT_EQ(answer.status, 200);
    // By id: the proposal and the search that ran with their results, the rest not run.
    const QJsonArray answers = QJsonDocument::fromJson(answer.body).array();
    ASSERT_EQ(answers.size(), 4) << answer.body.toStdString();
    const auto text = [](const QJsonValue& one) {
        return one[QStringLiteral("result")][QStringLiteral("content")][0][QStringLiteral("text")].toString();
    };
    EXPECT_EQ(answers[0][QStringLiteral("id")], QJsonValue(QStringLiteral("p")));
    EXPECT_EQ(text(answers[0]), QStringLiteral("Queued."));
    EXPECT_EQ(answers[1][QStringLiteral("id")], QJsonValue(1));
    EXPECT_TRUE(text(answers[1]).contains(QStringLiteral("the heavy one"))) << answer.body.toStdString();
    for (const int i : {2, 3}) {
        EXPECT_EQ(answers[i][QStringLiteral("id")], QJsonValue(i));
        EXPECT_EQ(answers[i][QStringLiteral("error")][QStringLiteral("code")], QJsonValue(-32000));
        EXPECT_EQ(answers[i][QStringLiteral("error")][QStringLiteral("message")],
                  QJsonValue(QStringLiteral("Not run: the tool calls of this batch took too long. Send it again.")));
    }
    RawConnection small(http->port());
    ASSERT_TRUE(small.send(smallCall));
    EXPECT_EQ(RawAnswer::from(small.readAll().value_or(QByteArray())).body, smallAnswer);
    EXPECT_EQ(gate.count(&Gate::ran), 1) << "the batch went on after its answer";
    std::lock_guard held(gate.lock);
    EXPECT_EQ(proposals, 1);
}

// A batch that has begun and waits for a worker when its deadline passes is answered at once with
// what ran, while another's message still runs.
TEST_F(MCPHTTPShare, ABatchWaitingBetweenItsMessagesAtItsDeadlineIsAnsweredAtOnce) {
    MCPHTTP::Options options;
    options.toolWorkers = 1;
    options.toolDeadline = std::chrono::milliseconds(testing::scaled(1'000));
    start(options);
    RawConnection first(http->port());
    ASSERT_TRUE(first.send(heavyBatch()));
    ASSERT_TRUE(gate.waitFor([&] { return gate.waiting == 1; }));
    RawConnection second(http->port());
    ASSERT_TRUE(second.send(heavyBatch()));
    settle();
    // The worker takes turns: the second's first search, then the first's second, which holds it.
    gate.release(1);
    ASSERT_TRUE(gate.waitFor([&] { return gate.ran == 1 && gate.waiting == 1; }));
    gate.release(1);
    ASSERT_TRUE(gate.waitFor([&] { return gate.ran == 2 && gate.waiting == 1; }));
    const RawAnswer answer = RawAnswer::from(second.readAll().value_or(QByteArray()));
    EXPECT_EQ(answer.status, 200);
    const QJsonArray answers = QJsonDocument::fromJson(answer.body).array();
    ASSERT_EQ(answers.size(), 100) << answer.body.left(300).toStdString();
    EXPECT_TRUE(answers[0][QStringLiteral("result")].isObject()) << answer.body.left(300).toStdString();
    EXPECT_EQ(answers[99][QStringLiteral("id")], QJsonValue(99));
    EXPECT_EQ(answers[99][QStringLiteral("error")][QStringLiteral("code")], QJsonValue(-32000));
    EXPECT_EQ(gate.count(&Gate::waiting), 1) << "answered only once the other's message ended";
}

// Clients that close their connections while their batches wait take their work with them: only
// the messages already running end, and a newcomer is served next. A client that only closed its
// sending side is still answered.
TEST_F(MCPHTTPShare, WorkOfAClientThatLeftIsDropped) {
    MCPHTTP::Options options;
    options.toolWorkers = 2;
    start(options);
    {
        std::vector<std::unique_ptr<RawConnection>> gone;
        for (int i = 0; i < 4; ++i) {
            gone.push_back(std::make_unique<RawConnection>(http->port()));
            ASSERT_TRUE(gone.back()->send(heavyBatch()));
        }
        ASSERT_TRUE(gate.waitFor([&] { return gate.waiting == 2; }));
    }
    settle();
    gate.release(1'000);
    RawConnection small(http->port());
    ASSERT_TRUE(small.send(smallCall));
    EXPECT_EQ(RawAnswer::from(small.readAll().value_or(QByteArray())).body, smallAnswer);
    // The two begun before their clients left end, each when its worker next runs.
    ASSERT_TRUE(gate.waitFor([&] { return gate.ran >= 2 && gate.waiting == 0; }));
    settle();
    EXPECT_EQ(gate.count(&Gate::ran), 2) << "messages of clients that had left were run";

    // One that only stopped sending still reads: it hears an interim answer, then its own.
    {
        std::lock_guard held(gate.lock);
        gate.passes = 0;
    }
    RawConnection halfClosed(http->port());
    ASSERT_TRUE(halfClosed.send(post(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"search_dictations","arguments":{}}})")));
    ASSERT_TRUE(gate.waitFor([&] { return gate.waiting == 1; }));
    halfClosed.finishSending();
    settle();
    gate.release(1);
    const QByteArray whole = halfClosed.readAll().value_or(QByteArray());
    ASSERT_TRUE(whole.startsWith("HTTP/1.1 100 Continue\r\n\r\n")) << whole.left(80).toStdString();
    const RawAnswer answer = RawAnswer::from(whole.mid(25));
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body.contains("heavy")) << answer.body.toStdString();
}

} // namespace
} // namespace talvoren

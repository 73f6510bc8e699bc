#include "knowledge/MCPEndToEnd.h"
#include "knowledge/RawHttp.h"
#include "support/RealLengthMeetings.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <memory>
#include <thread>
#include <vector>

// The real `--mcp-http` server over a store as a user has it after years, 5,000 meetings of real
// length, with many clients at once: every client is answered whole, in its turn.
namespace talvoren {
namespace {

using Clock = std::chrono::steady_clock;
using testing::post;
using testing::RawAnswer;
using testing::RawConnection;

QByteArray message(int id, const char* tool, const QByteArray& arguments) {
    return R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) +
           R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments + "}}";
}

QByteArray batchOf(int count, const std::function<QByteArray(int)>& each) {
    QByteArray batch = "[";
    for (int i = 0; i < count; ++i)
        batch += (i ? "," : "") + each(i);
    return post(batch + "]");
}

// The transcripts of 80 two-hour calls: some 6.8 MB of answer, under the ceiling of one answer,
// more than the system takes of it at once. Without the batch's brackets.
QByteArray longTranscripts(int first = 0) {
    QByteArray out;
    for (int i = 0; i < 80; ++i)
        out += (i ? "," : "") +
               message(i, "get_meeting",
                       R"({"id":"real-)" +
                           QByteArray::number(((first + i) % 100) * 50 + 25).rightJustified(5, '0') +
                           R"(","include_transcript":true})");
    return out;
}

// Searches whose answers come to some 5 MB, under the ceiling of one answer.
QByteArray searchesBatch() {
    static const char* const queries[] = {"pricing launch", "offer Nandini", "Acme quote",
                                          "standup blockers"};
    return batchOf(100, [](int i) {
        return message(i, "search_meetings",
                       R"({"query":")" + QByteArray(queries[i % 4]) + R"(","limit":40})");
    });
}

const QByteArray smallCall = post(message(7, "get_meeting", R"({"id":"real-04999"})"));

qint64 statusKilobytes(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

class MCPAtScale : public ::testing::Test {
protected:
    static QTemporaryDir* home;
    MCPServerProcess server;
    int port = 0;

    static void SetUpTestSuite() {
        home = new QTemporaryDir;
        ASSERT_TRUE(testing::writeRealMeetings(home->filePath(".local/share/Talvoren/Meetings"), 5000,
                                               QDateTime::currentDateTime().addDays(-1)));
    }
    static void TearDownTestSuite() {
        delete home;
        home = nullptr;
    }
    void SetUp() override {
        port = server.startHTTP(home->path());
        ASSERT_GT(port, 0);
    }

    // One exchange on a fresh connection, and how long it took.
    std::pair<RawAnswer, Clock::duration> exchange(const QByteArray& request, int deadlineMs = 60'000) const {
        const auto began = Clock::now();
        RawConnection client(port);
        client.send(request);
        const auto bytes = client.readAll(std::chrono::milliseconds(testing::scaled(deadlineMs)));
        return {RawAnswer::from(bytes.value_or(QByteArray())), Clock::now() - began};
    }
    // Once the words of every meeting are known.
    void waitForTheIndex() const {
        const auto [answer, took] = exchange(post(message(1, "search_meetings", R"({"query":"pricing"})")));
        ASSERT_EQ(answer.status, 200);
    }
};
QTemporaryDir* MCPAtScale::home = nullptr;

// The first calls that need every meeting's words wait for them to be known, however many they
// are; meanwhile a call for one meeting is answered from its file, and the list of meetings as
// soon as it is made, never behind the words.
TEST_F(MCPAtScale, TheFirstReadingOfTheStoreHoldsUpNoCallThatNeedsLess) {
    // More searches than the server has workers.
    std::vector<std::unique_ptr<RawConnection>> others;
    for (int i = 0; i < 8; ++i) {
        others.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(others.back()->send(post(message(1, "search_meetings", R"({"query":"offer"})"))));
    }
    RawConnection search(port);
    const auto began = Clock::now();
    ASSERT_TRUE(search.send(post(message(1, "search_meetings", R"({"query":"pricing launch"})"))));
    const auto [one, oneTook] =
        exchange(post(message(2, "get_meeting", R"({"id":"real-02500","include_transcript":true})")));
    EXPECT_EQ(one.status, 200);
    EXPECT_TRUE(one.body.contains("#2500")) << one.body.left(200).toStdString();
    EXPECT_FALSE(search.hasBytes(std::chrono::milliseconds(0))) << "the search was answered first";
    const auto [list, listTook] = exchange(post(message(3, "list_meetings", R"({"limit":3})")));
    EXPECT_EQ(list.status, 200);
    EXPECT_TRUE(list.body.contains("id: real-04999")) << list.body.left(200).toStdString();
    EXPECT_FALSE(search.hasBytes(std::chrono::milliseconds(0))) << "the search was answered before the list";
    const auto answer = search.readAll(std::chrono::milliseconds(testing::scaled(120'000)));
    const auto searchTook = Clock::now() - began;
    ASSERT_TRUE(answer.has_value()) << "the search was never answered";
    EXPECT_EQ(RawAnswer::from(*answer).status, 200);
    for (const auto& other : others)
        EXPECT_EQ(RawAnswer::from(other->readAll().value_or(QByteArray())).status, 200);
    // The one meeting costs a small part of what reading every meeting's words does.
    EXPECT_LT(oneTook * 4, searchTook)
        << "get_meeting took " << std::chrono::duration_cast<std::chrono::milliseconds>(oneTook).count()
        << " ms, the search " << std::chrono::duration_cast<std::chrono::milliseconds>(searchTook).count()
        << " ms";
}

// 64 connections each hold a batch of searches whose answer stays under the ceiling; a small call
// from another client is answered in its turn, next after a message of theirs, and never refused.
TEST_F(MCPAtScale, ASmallCallIsAnsweredWhileSixtyFourConnectionsHoldHeavyBatches) {
    waitForTheIndex();
    const QByteArray heavy = searchesBatch();
    // Each reads its answer as it comes, as a client does.
    std::vector<std::unique_ptr<RawConnection>> holders;
    std::vector<int> statuses(64, 0);
    // When each batch was answered whole, if it was.
    std::vector<std::optional<std::chrono::steady_clock::time_point>> answered(64);
    std::vector<std::thread> readers;
    const auto sent = std::chrono::steady_clock::now();
    for (int i = 0; i < 64; ++i) {
        holders.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(holders.back()->send(heavy));
    }
    for (int i = 0; i < 64; ++i)
        readers.emplace_back([&, i] {
            statuses[size_t(i)] =
                RawAnswer::from(holders[size_t(i)]->readAll(std::chrono::minutes(10)).value_or(QByteArray()))
                    .status;
            if (statuses[size_t(i)] == 200) answered[size_t(i)] = std::chrono::steady_clock::now();
        });
    // Answered on the loop, after it has read the 64.
    ASSERT_EQ(exchange(post(R"({"jsonrpc":"2.0","id":0,"method":"ping"})")).first.status, 200);
    std::vector<double> waits;
    std::vector<int> refused;
    for (int i = 0; i < 40; ++i) {
        const auto [answer, took] = exchange(smallCall);
        if (answer.status != 200) refused.push_back(answer.status);
        EXPECT_TRUE(answer.body.contains("#4999")) << answer.body.left(200).toStdString();
        waits.push_back(std::chrono::duration<double, std::milli>(took).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto loopEnded = std::chrono::steady_clock::now();
    // The batches still being answered are left; those answered meanwhile were answered whole.
    for (const auto& holder : holders)
        holder->abandon();
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_TRUE(refused.empty()) << refused.size() << " of 40 small calls were refused, the first "
                                 << refused[0];
    std::sort(waits.begin(), waits.end());
    // A small call waits at most for a message of a batch, never for a batch: the slowest of 40 (the
    // p99) takes a small part of what the first batch answered took, however busy the machine
    // makes both. The batches answered during the calls took at least as long as the calls did.
    auto batchTook = loopEnded - sent;
    for (const auto& at : answered)
        if (at) batchTook = std::min(batchTook, *at - sent);
    const double batchMs = std::chrono::duration<double, std::milli>(batchTook).count();
    EXPECT_LT(waits.back() * 4, batchMs)
        << "p50 " << waits[20] << " ms, slowest " << waits.back() << " ms, the first batch answered in "
        << batchMs << " ms";
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 503), 0) << "heavy batches were refused";
    EXPECT_LT(std::count(statuses.begin(), statuses.end(), 200), 64)
        << "the batches were all answered before the small calls ended";
}

// A client reads its large answer steadily at 1.28 MB/s while others, which read nothing, have
// their answers pass the budget: it gets its answer whole, its proposal queued and told, or a
// status before anything of it ran and no proposal. The server holds about its budget, not every
// answer.
TEST_F(MCPAtScale, AClientReadingSteadilyIsAnsweredWholeWhileOthersPassTheBudget) {
    waitForTheIndex();
    const auto [listed, took] = exchange(post(message(1, "list_commitments", R"({"owner":"everyone"})")));
    const QString listing = QJsonDocument::fromJson(listed.body)["result"]["content"][0]["text"].toString();
    const QString commitment =
        QRegularExpression(QStringLiteral("commitment_id: ([^\\n]+)")).match(listing).captured(1).trimmed();
    ASSERT_FALSE(commitment.isEmpty()) << listed.body.left(300).toStdString();
    const qint64 baseline = statusKilobytes(server.process.processId(), "VmRSS:");

    // 80 long transcripts and a proposal.
    QByteArray body = "[" + longTranscripts() + ",";
    body +=
        message(80, "propose_action",
                QJsonDocument(
                    QJsonObject{{"commitment_id", commitment}, {"kind", "note"}, {"title", "Read steadily"}})
                    .toJson(QJsonDocument::Compact)) +
        "]";
    // A small window, as a client busy with what it reads has: the answer waits in the server.
    RawConnection reader(port, 32'768);
    ASSERT_TRUE(reader.send(post(body)));
    std::atomic<bool> reading{false};
    qint64 peak = baseline;
    QByteArray received;
    bool closedEarly = false;
    std::thread pace([&] {
        const auto end = Clock::now() + std::chrono::milliseconds(testing::scaled(120'000));
        while (Clock::now() < end) {
            if (!reader.hasBytes(std::chrono::milliseconds(50))) {
                if (reader.closedByServer()) break;
                continue;
            }
            reading = true;
            peak = std::max(peak, statusKilobytes(server.process.processId(), "VmRSS:"));
            // 32 KB every 25 ms.
            const auto chunk = reader.readSome(32'768);
            if (!chunk) break;
            received += *chunk;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        closedEarly = Clock::now() >= end;
    });
    // Once it reads, clients that never read ask for 6.8 MB each: 163 MB, far past the 64 MB
    // budget.
    const bool began = testing::waitFor([&] { return reading.load(); }, 60'000);
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; began && i < 24; ++i) {
        idle.push_back(std::make_unique<RawConnection>(port, 4096));
        EXPECT_TRUE(idle.back()->send(post("[" + longTranscripts(i) + "]")));
    }
    pace.join();
    ASSERT_TRUE(began) << "no answer began";
    EXPECT_FALSE(closedEarly) << "the answer never ended";
    const RawAnswer answer = RawAnswer::from(received);
    const QString inbox = QString::fromUtf8([&] {
        QFile file(home->filePath(".local/share/Talvoren/agent-inbox.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    if (answer.status == 200) {
        const QJsonArray answers = QJsonDocument::fromJson(answer.body).array();
        ASSERT_EQ(answers.size(), 81) << "an answer cut at " << received.size() << " bytes";
        EXPECT_TRUE(answers.last()["result"]["content"][0]["text"].toString().startsWith("Queued note"))
            << QJsonDocument(answers.last().toObject()).toJson().left(400).toStdString() << " of "
            << answer.body.size();
        EXPECT_TRUE(inbox.contains("Read steadily"));
    } else {
        EXPECT_EQ(answer.status, 503) << "cut at " << received.size() << " bytes with no status";
        EXPECT_FALSE(inbox.contains("Read steadily")) << "a proposal queued that its client never heard of";
    }
    // What others left unread is bounded by the budget, not by what they asked for.
    EXPECT_LT(peak - baseline, 250'000) << "kB more than before";
    // And the server goes on answering.
    EXPECT_EQ(exchange(smallCall).first.status, 200);
}

} // namespace
} // namespace talvoren

#include "knowledge/MCPHTTP.h"

#include "knowledge/MCPServer.h"
#include "knowledge/RawHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <thread>

// Answers larger than the buffers between server and client: sent whole to a client that reads,
// bounded for a batch, and held only within a budget for clients that leave them unread.
namespace talvoren {
namespace {

using testing::post;
using testing::RawAnswer;
using testing::RawConnection;

// The server's sources with one meeting, whose notes make an answer of about 2 MB, read anew on
// every call.
MCPServer::Sources bigMeetingSources(int* reads = nullptr) {
    Meeting big;
    big.id = QStringLiteral("big");
    big.title = QStringLiteral("Long");
    big.status = Meeting::Status::ready;
    big.notes = QString(2'000'000, QLatin1Char('n'));
    MCPServer::Sources sources;
    sources.version = QStringLiteral("9");
    sources.meetings = [big, reads] {
        if (reads) ++*reads;
        return QList<Meeting>{big};
    };
    return sources;
}

QByteArray getBig(const QByteArray& id) {
    return R"({"jsonrpc":"2.0","id":)" + id +
           R"(,"method":"tools/call","params":{"name":"get_meeting","arguments":{"id":"big"}}})";
}

TEST(MCPHTTPLargeAnswer, IsSentWholeToAClientThatReadsSlowly) {
    // Answers far larger than the kernel buffers of both ends: the server has to wait to send.
    MCPServer mcp(bigMeetingSources());
    MCPHTTP::Server http(mcp, {});
    ASSERT_EQ(http.listen(QStringLiteral("127.0.0.1"), 0), std::nullopt);
    std::thread loop([&] { http.serve(); });
    const QByteArray call =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_meeting","arguments":{"id":"big"}}})";
    RawConnection client(http.port(), 65536);
    ASSERT_TRUE(client.send(post("[" + call + "," + call + "," + call + "]")));
    const RawAnswer answer = RawAnswer::from(client.readAll().value_or(QByteArray()));
    http.stop();
    loop.join();
    EXPECT_EQ(answer.status, 200);
    EXPECT_GT(answer.body.size(), 6'000'000);
    EXPECT_TRUE(answer.headerLines.contains("Content-Length: " + QByteArray::number(answer.body.size())));
    const QJsonArray replies = QJsonDocument::fromJson(answer.body).array();
    ASSERT_EQ(replies.size(), 3);
    EXPECT_TRUE(replies[2]["result"]["content"][0]["text"].toString().endsWith(QStringLiteral("nnnn")));
}

// Once a batch's answers reach their ceiling, its further messages are not run; those that would
// be answered say so, notifications stay silent.
TEST(MCPHTTPLargeAnswer, ABatchStopsRunningWhenItsAnswerIsFull) {
    int reads = 0;
    MCPServer mcp(bigMeetingSources(&reads));
    const QByteArray notification =
        R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"get_meeting","arguments":{"id":"big"}}})";
    const QByteArray batch = "[" + getBig("1") + "," + getBig("2") + "," + getBig("3") + "," + getBig("4") +
                             "," + getBig("5") + "," + notification + "," + getBig("\"six\"") + "]";
    const MCPHTTP::Response response =
        MCPHTTP::respond({"POST", "/mcp", {{"content-type", "application/json"}}, batch}, {}, mcp);
    EXPECT_EQ(response.status, 200);
    const QJsonArray replies = QJsonDocument::fromJson(response.body).array();
    ASSERT_EQ(replies.size(), 6);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(replies[i]["result"]["content"][0]["text"].toString().endsWith("nnnn")) << i;
    EXPECT_EQ(reads, 4) << "the messages after the ceiling did not run";
    for (const int i : {4, 5}) {
        EXPECT_EQ(replies[i]["error"]["code"].toInt(), -32000) << i;
        EXPECT_EQ(replies[i]["error"]["message"].toString(),
                  "Not run: the answer to this batch is full. Send it again.");
    }
    EXPECT_EQ(replies[4]["id"].toInt(), 5);
    EXPECT_EQ(replies[5]["id"].toString(), "six");
    EXPECT_LT(response.body.size(), MCPHTTP::maxAnswerBytes + 2'100'000);
}

// Answers that their clients leave unread are held only up to the budget for all connections:
// past it, the one that has waited longest is closed, and clients that read are served whole.
TEST(MCPHTTPLargeAnswer, AnswersLeftUnreadMakeWayWithinTheBudget) {
    MCPServer mcp(bigMeetingSources());
    MCPHTTP::Options options;
    options.maxBufferedBytes = 10'000'000;
    MCPHTTP::Server http(mcp, {}, options);
    ASSERT_EQ(http.listen(QStringLiteral("127.0.0.1"), 0), std::nullopt);
    std::thread loop([&] { http.serve(); });
    // About 6 MB each, more than the kernel takes off the server's hands for a client that
    // does not read.
    const QByteArray request = post("[" + getBig("1") + "," + getBig("2") + "," + getBig("3") + "]");

    RawConnection unread(http.port(), 4096);
    ASSERT_TRUE(unread.send(request));
    ASSERT_TRUE(unread.hasBytes(std::chrono::seconds(20))) << "no answer begun";
    RawConnection reader(http.port());
    ASSERT_TRUE(reader.send(request));
    const RawAnswer whole = RawAnswer::from(reader.readAll(std::chrono::seconds(60)).value_or(QByteArray()));
    const auto left = unread.readAll(std::chrono::seconds(60));
    http.stop();
    loop.join();

    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(whole.body).array().size(), 3);
    ASSERT_TRUE(left.has_value()) << "the unread answer was held";
    const RawAnswer cut = RawAnswer::from(*left);
    EXPECT_EQ(cut.status, 200);
    EXPECT_LT(cut.body.size(), whole.body.size()) << "the unread answer was sent whole after all";
}

} // namespace
} // namespace talvoren

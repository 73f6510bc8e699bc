/*
 * Checks an evaluation that compares organised action items with a hand-written expectation of
 * groups, states and due dates. One embedded scenario feeds both the scoring test, which builds
 * organiser results by hand, and the run test, which writes it to disk and lets a local fake
 * server play the model. Parsed items are addressed by their position in a newest-first list, so
 * the index groups and the ids in the model's answer depend on that order. The text test fixes the
 * wording and rounding of the report apart from any run.
 */
#include "eval/CommitmentsEval.h"

#include "cleanup/Cleanup.h"
#include "support/FakeHttpServer.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using Commitments::Item;

// Labels such as "deck" stand for tasks containing that word, so both deck items belong to one
// expected group. Badges appear in no group. The due date follows from the first meeting: it falls
// on Monday 2 March 2026, so its "Friday" is 6 March.
const char* scenarioFile = R"({"scenarios":[{
  "name":"Deck follow-up across two meetings",
  "meetings":[
    {"id":"a","title":"Kickoff","date":"2026-03-02T10:00","notes":"## Action items\n- Send the deck — You, Friday\n- Book the room — Lena"},
    {"id":"b","title":"Weekly","date":"2026-03-09","notes":"## Action items\n- Send the final deck — You\n- Order badges"}],
  "expect":{"groups":[["deck"],["room"]],"done":["room"],"open":["deck"],"due":{"deck":"2026-03-06"}}
}]})";

// Each initialiser reads the member before it, so the declaration order has to stay scenario,
// meetings, parsed.
struct Fixture {
    CommitmentsEval::Scenario scenario = CommitmentsEval::File::decode(scenarioFile).scenarios[0];
    QList<Meeting> meetings = CommitmentsEval::meetings(scenario);
    QList<Item> parsed = Commitments::parse(meetings);
};

TEST(CommitmentsEvalScore, PairsDoneDueAndLostTable) {
    Fixture f;
    ASSERT_EQ(f.parsed.size(), 4); // newest meeting first: final deck, badges, deck, room
    // Builds an organiser result from index groups. The first index in a group supplies the task
    // text and the rest add only their ids, so a group must not be empty and its order matters.
    const auto organised = [&](const QList<QList<int>>& groups, bool roomDone, bool dated) {
        QList<Item> out;
        for (const auto& g : groups) {
            Item merged = f.parsed[g.first()];
            QStringList ids;
            for (int i : g)
                ids << f.parsed[i].id;
            merged.sourceIDs = ids;
            // The test looks at the merged task text, not at the sources. With {0,1,2,3} the text
            // is "Send the final deck", so room gets no done note even when roomDone is true.
            if (roomDone && merged.task.contains("room")) merged.doneNote = "Lena booked it [Weekly]";
            if (dated && merged.task.contains("deck")) merged.dueDate = QDate(2026, 3, 6).startOfDay();
            out << merged;
        }
        return out;
    };
    struct Case {
        const char* name;
        QList<Item> output;
        CommitmentsEval::Score expected;
    };
    // A score reads: expected pairs, output pairs, correct pairs, states checked, states right,
    // dates checked, dates right, items lost. Merging everything gives 3 output pairs (0-2, 0-3,
    // 2-3), because badges has no label and adds none; one of them is correct. Dropping room costs
    // one state and counts one lost item.
    const QList<Case> cases{
        {"right", organised({{0, 2}, {1}, {3}}, true, true), {1, 1, 1, 2, 2, 1, 1, 0}},
        {"everything merged", organised({{0, 1, 2, 3}}, true, true), {1, 3, 1, 2, 1, 1, 1, 0}},
        {"nothing merged, nothing marked",
         organised({{0}, {1}, {2}, {3}}, false, false),
         {1, 0, 0, 2, 1, 1, 0, 0}},
        {"room dropped", organised({{0, 2}, {1}}, true, true), {1, 1, 1, 2, 1, 1, 1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommitmentsEval::score(f.parsed, c.output, f.scenario.expect), c.expected) << c.name;
}

TEST(CommitmentsEvalText, LinesAndSummary) {
    // One expected pair, two output and one correct give precision 1/2 and recall 1/1. The name
    // column is 42 characters wide: 50 letters are cut to 42.
    CommitmentsEval::Score s{1, 2, 1, 2, 1, 1, 1, 1};
    EXPECT_EQ(CommitmentsEval::runLine(QString(50, 'n'), s, 2.345),
              QString(42, 'n') + " merge P 0.50 R 1.00 · done 1/2 · due 1/1 · LOST 1 · 2.3 s");
    // A short name is padded to the same width, 5 + 37. Without pairs both ratios read 1.00 rather
    // than dividing by zero, and the LOST part disappears when nothing was lost.
    EXPECT_EQ(CommitmentsEval::runLine("short", {}, 0),
              "short" + QString(37, ' ') + " merge P 1.00 R 1.00 · done 0/0 · due 0/0 · 0.0 s");
    EXPECT_EQ(CommitmentsEval::pct(3, 4), "75% (3/4)");
    EXPECT_EQ(CommitmentsEval::pct(0, 0), "-");

    CommitmentsEval::Totals totals;
    // Deliberately unsorted: the median is the middle of 2, 3, 5, not the middle entry as stored.
    totals.durations = {2.0, 5.0, 3.0};
    EXPECT_TRUE(
        CommitmentsEval::summary(totals, std::nullopt).contains("latency median 3.0 s · worst 5.0 s"));
    // With an even count the upper of the two middle values is taken, so 2 and 5 give 5.0 and not
    // 3.5.
    totals.durations = {2.0, 5.0};
    EXPECT_TRUE(CommitmentsEval::summary(totals, QString("m"))
                    .contains("latency median 5.0 s · worst 5.0 s\nmodel m"));
    // Totals without runs still print every row: ratios fall back to 1.00, while percentages,
    // latencies and the absent model become a dash.
    EXPECT_EQ(CommitmentsEval::summary({}, std::nullopt),
              "\nmerge precision 1.00 · recall 1.00 · F1 1.00\ndone / not done - · due dates - · items lost "
              "0 · failed "
              "runs 0\nlatency median - · worst -\nmodel -");

    // The owner is left unset and prints as a dash. The merged count is the number of source ids.
    Item item;
    item.task = "Send the deck";
    item.dueDate = QDate(2026, 3, 6).startOfDay();
    item.doneNote = "sent";
    item.sourceIDs = QStringList{"a", "b"};
    EXPECT_EQ(CommitmentsEval::verboseLine(item), "    Send the deck — -, 2026-03-06 ✓ sent [merged 2]");
}

TEST(CommitmentsEvalRun, AgainstTheProviderAndBadFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath("scenarios.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(scenarioFile);
    // Closing flushes the buffered bytes, so the run below reads the complete file.
    file.close();

    testing::FakeHttpServer server;
    // The ids index the newest-first list: 0 and 2 are the deck items, 3 is the room. Both due
    // values are null, so a date in the output has to come from the notes.
    const QString answer =
        R"({"items":[{"ids":[0,2],"task":"Send the final deck","owner":"You","due":null,"done":null},)"
        R"({"ids":[3],"task":"Book the room","owner":"Lena","due":null,"done":"Lena booked it [Weekly]"}]})";
    // Replies are consumed in order: the first run gets the answer and the second gets the 500.
    server.reply(
        "POST", "/chat/completions",
        QList<testing::FakeHttpServer::Response>{
            testing::FakeHttpServer::Response::json(QJsonObject{
                {"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", answer}}}}}}}),
            testing::FakeHttpServer::Response::json(QJsonObject{{"error", QJsonObject{{"message", "down"}}}},
                                                    500)});
    // The last model is shared by the whole process. Clearing it ensures that "model smart" at the
    // end comes from this run.
    Cleanup::setLastModel(std::nullopt);
    QStringList lines;
    // Asks for 0 runs, yet the heading below says 1: the count is raised to at least one.
    CommitmentsEval::run(path, {true, {server.url(), "k", "", "small", "smart", "en", "custom"}}, 0, true,
                         [&](const QString& line) { lines << line; });
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "commitments eval: 1 scenarios × 1 run(s) · smart · 127.0.0.1\n");
    EXPECT_TRUE(lines[1].startsWith("Deck follow-up across two meetings")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(" merge P 1.00 R 1.00 · done 2/2 · due 1/1 · ")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "    Send the final deck — You, 2026-03-06 [merged 2]");
    EXPECT_TRUE(lines.last().endsWith("\nmodel smart"));

    lines.clear();
    CommitmentsEval::run(path, {true, {server.url(), "k", "", "small", "smart", "en", "custom"}}, 1, false,
                         [&](const QString& line) { lines << line; });
    // A provider error does not throw. It takes the scenario's line in the report and is counted
    // in the summary.
    EXPECT_TRUE(lines[1].startsWith("Deck follow-up across two meetings: failed ("))
        << lines[1].toStdString();
    EXPECT_TRUE(lines.last().contains("failed runs 1"));

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"scenarios":[{"name":"x","meetings":[]}]})");
    file.close();
    lines.clear();
    // The scenario has no expectation and no meetings. The empty list afterwards shows that the
    // file is rejected before the heading is printed.
    EXPECT_THROW(CommitmentsEval::run(path, {}, 1, false, [&](const QString& l) { lines << l; }),
                 std::runtime_error);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_THROW(CommitmentsEval::run(dir.filePath("missing.json"), {}, 1, false, [](const QString&) {}),
                 std::runtime_error);
}

} // namespace
} // namespace talvoren

#include "knowledge/MCPServer.h"

#include "knowledge/Knowledge.h"
#include "meetings/MeetingStore.h"
#include "platform/Folders.h"
#include "support/ProcStat.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

// The tools over the app's meetings folder as the app writes it: read whole once, then only where
// it changed.
namespace talvoren {
namespace {

Meeting meeting(int i) {
    Meeting m;
    m.id = QStringLiteral("2026-01-01T09-00-%1Z").arg(i, 4, 10, QLatin1Char('0'));
    m.title = QStringLiteral("Weekly sync %1").arg(i);
    m.date = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC).addSecs(3600 * i);
    m.duration = 1800;
    m.status = Meeting::Status::ready;
    m.notes =
        QStringLiteral("## Summary\n- Budget for team %1\n### Action items\n- [ ] Dana sends the plan %1\n")
            .arg(i);
    QString transcript;
    for (int line = 0; transcript.size() < 6000; ++line)
        transcript += QStringLiteral("[00:%1] Dana: the roadmap item %2 for team %3 is on track\n")
                          .arg(line % 60, 2, 10, QLatin1Char('0'))
                          .arg(line)
                          .arg(i);
    m.transcript = transcript;
    return m;
}

class MCPStore : public ::testing::Test {
protected:
    const QString root = Folders::appData() + QStringLiteral("/Meetings");
    void SetUp() override { QDir(root).removeRecursively(); }
    void TearDown() override { QDir(root).removeRecursively(); }

    static QString text(MCPServer& server, const char* tool, const QJsonObject& arguments = {}) {
        const MCPServer::ToolResult result = server.call(QString::fromLatin1(tool), arguments);
        EXPECT_FALSE(result.isError) << tool << ": " << result.text.toStdString();
        return result.text;
    }
};

// Calls over an unchanged store read nothing of it again; a meeting the app saves, changes or
// removes shows in the next call, which reads that meeting alone.
TEST_F(MCPStore, AToolCallReadsOnlyWhatChanged) {
    MeetingStore app(root);
    for (int i = 0; i < 300; ++i)
        app.save(meeting(i));
    MCPServer server(MCPServer::appSources());
    const QJsonObject search{{"query", "roadmap team 7"}, {"limit", 3}};
    const auto everyTool = [&] {
        text(server, "list_meetings", {{"limit", 5}});
        text(server, "get_meeting", {{"id", meeting(5).id}});
        text(server, "search_meetings", search);
        text(server, "list_commitments");
    };
    everyTool();
    qint64 before = testing::bytesRead();
    everyTool();
    // get_meeting reads its one meeting: 300 of them make about 2 MB.
    EXPECT_LT(testing::bytesRead() - before, 30'000) << "the calls read the store again";

    // The app changes one meeting, adds one and removes one.
    Meeting changed = meeting(3);
    changed.title = QStringLiteral("Renamed review");
    app.save(changed);
    Meeting added = meeting(400);
    added.transcript = QStringLiteral("[00:01] Dana: the zeppelin launch is set");
    app.save(added);
    app.remove(meeting(299));
    before = testing::bytesRead();
    const QString listed = text(server, "list_meetings", {{"limit", 2}});
    EXPECT_LT(testing::bytesRead() - before, 30'000) << "more than the changed meetings were read";
    EXPECT_TRUE(listed.startsWith(QStringLiteral("\u2022 Weekly sync 400 "))) << listed.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("Weekly sync 298"))) << listed.toStdString();
    EXPECT_TRUE(
        text(server, "get_meeting", {{"id", changed.id}}).startsWith(QStringLiteral("## Renamed review")));
    EXPECT_TRUE(text(server, "search_meetings", {{"query", "zeppelin"}})
                    .startsWith(QStringLiteral("## Weekly sync 400")));
    // The transcript, left out of what is kept, is read from its file when asked for.
    EXPECT_TRUE(text(server, "get_meeting", {{"id", added.id}, {"include_transcript", true}})
                    .endsWith(QStringLiteral("Transcript:\n[00:01] Dana: the zeppelin launch is set")));
    EXPECT_EQ(server.call(QStringLiteral("get_meeting"), {{"id", meeting(299).id}}).text,
              QStringLiteral("No meeting with that id."));

    // A record another program breaks is left out; written again, it is back.
    {
        QFile broken(root + QLatin1Char('/') + meeting(4).id + QStringLiteral("/meeting.json"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("{\"id\":");
    }
    EXPECT_EQ(server.call(QStringLiteral("get_meeting"), {{"id", meeting(4).id}}).text,
              QStringLiteral("No meeting with that id."));
    app.save(meeting(4));
    EXPECT_TRUE(
        text(server, "get_meeting", {{"id", meeting(4).id}}).startsWith(QStringLiteral("## Weekly sync 4 ")));
}

// The search over the kept terms finds what the search over the whole texts finds, in the same
// order with the same scores.
TEST_F(MCPStore, SearchOverKeptTermsMatchesTheSearchOverTheTexts) {
    MeetingStore app(root);
    for (int i = 0; i < 40; ++i) {
        Meeting m = meeting(i);
        if (i % 7 == 0) m.status = Meeting::Status::processing;
        if (i % 5 == 0) m.title = QStringLiteral("Roadmap roadmap %1").arg(i);
        app.save(m);
    }
    app.reload();
    const QList<Meeting> whole = app.meetings();
    MCPServer::Sources sources = MCPServer::appSources();
    const QDateTime now = QDateTime(QDate(2026, 1, 3), QTime(12, 0), Qt::UTC);
    for (const char* query : {"roadmap", "team 12", "Dana Dana plan", "the of and", "", "nothing here",
                              "ROADMAP track 3", "sync 1 2 3 4 5 6 7"}) {
        for (const int limit : {1, 5, 50}) {
            const QList<Knowledge::Hit> expected =
                Knowledge::search(QString::fromLatin1(query), whole, limit, now);
            const QList<Knowledge::Hit> kept = sources.searchMeetings(QString::fromLatin1(query), limit, now);
            ASSERT_EQ(kept.size(), expected.size()) << query << " " << limit;
            for (qsizetype i = 0; i < kept.size(); ++i) {
                EXPECT_EQ(kept[i].meeting.id, expected[i].meeting.id) << query << " " << limit << " #" << i;
                EXPECT_EQ(kept[i].score, expected[i].score) << query << " " << limit << " #" << i;
            }
        }
    }
}

} // namespace
} // namespace talvoren

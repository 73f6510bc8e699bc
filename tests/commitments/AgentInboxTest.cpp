/*
 * Exercises the inbox of proposals as a JSON file on disk, with a fresh temporary folder for each
 * test. Tests add or remove entries through the path and then read the result back, either decoded
 * by load or as raw bytes. Between them they pin down the file's permissions, the replacement
 * rule, the limit of fifty, what happens to a damaged file, how failures are reported and that
 * parallel writers keep each other's entries.
 */
#include "commitments/AgentInbox.h"

#include "support/FileMode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace talvoren {
namespace {

using Kind = ActionProposal::Kind;

ActionProposal proposal(const QString& commitment, Kind kind = Kind::email,
                        const QString& by = "gpt-x · OpenAI") {
    return ActionProposal::make(kind, commitment, "Task " + commitment, "Title", "Body", "", by);
}

class AgentInboxTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The Talvoren folder does not exist yet, so the first add has to create it. dir must stay
    // declared above, because this initialiser uses it.
    QString path = dir.filePath("Talvoren/agent-inbox.json");

    QByteArray bytes() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Lists the commitment IDs in file order, oldest first, which is what the order and limit
    // checks compare.
    QStringList commitments() const {
        QStringList out;
        for (const ActionProposal& p : AgentInbox::load(path))
            out << p.commitmentID;
        return out;
    }
};

TEST_F(AgentInboxTest, AddCreatesPrivateSortedKeysFile) {
    ActionProposal p = proposal("c1");
    // An unset due is left out of the JSON, so it is set here to get the full list of keys.
    p.due = QDateTime::fromString("2026-03-06T09:00:00Z", Qt::ISODate);
    ASSERT_TRUE(AgentInbox::add(p, path));
    // Owner-only access: 0600 for the file and 0700 for the folder that add created.
    EXPECT_EQ(testing::modeOf(path), 0600u);
    EXPECT_EQ(testing::modeOf(dir.filePath("Talvoren")), 0700u);
    const QJsonDocument doc = QJsonDocument::fromJson(bytes());
    ASSERT_TRUE(doc.isArray());
    ASSERT_EQ(doc.array().size(), 1);
    EXPECT_EQ(doc.array()[0].toObject().keys(),
              (QStringList{"body", "commitmentID", "commitmentTask", "created", "due", "id", "kind",
                           "proposedBy", "sources", "title", "to"}));
    EXPECT_TRUE(bytes().contains("\n    "));
    EXPECT_EQ(AgentInbox::load(path), QList<ActionProposal>{p});
}

TEST_F(AgentInboxTest, SameProposerCommitmentAndKindReplacesAndMovesToTheEnd) {
    ASSERT_TRUE(AgentInbox::add(proposal("c1"), path));
    ASSERT_TRUE(AgentInbox::add(proposal("c2"), path));
    // Another proposer, and on the next line another kind, each make a separate entry although the
    // commitment is c1 both times.
    ASSERT_TRUE(AgentInbox::add(proposal("c1", Kind::email, "Claude"), path));
    ASSERT_TRUE(AgentInbox::add(proposal("c1", Kind::reminder), path));
    // Matches the first entry in proposer, commitment and kind. That one goes and this one is
    // appended, so four entries remain, with c2 now at the front.
    ActionProposal again = proposal("c1");
    again.title = "Newer";
    ASSERT_TRUE(AgentInbox::add(again, path));
    const auto list = AgentInbox::load(path);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list.last(), again);
    EXPECT_EQ(commitments(), (QStringList{"c2", "c1", "c1", "c1"}));
}

TEST_F(AgentInboxTest, KeepsTheNewestFifty) {
    // Each number is a different commitment, so nothing is replaced. Adding 0 to 50 makes 51
    // entries, and 0, the oldest, drops out.
    for (int i = 0; i < 51; ++i)
        ASSERT_TRUE(AgentInbox::add(proposal(QString::number(i)), path));
    const QStringList ids = commitments();
    ASSERT_EQ(ids.size(), 50);
    EXPECT_EQ(ids.first(), "1");
    EXPECT_EQ(ids.last(), "50");
}

TEST_F(AgentInboxTest, RemoveRewritesAndMissingFileBecomesEmptyArray) {
    ASSERT_TRUE(AgentInbox::remove("nothing", path));
    EXPECT_EQ(QJsonDocument::fromJson(bytes()).array().size(), 0);
    const ActionProposal a = proposal("a"), b = proposal("b");
    ASSERT_TRUE(AgentInbox::add(a, path));
    ASSERT_TRUE(AgentInbox::add(b, path));
    // An ID that matches nothing still counts as success and leaves both entries alone.
    ASSERT_TRUE(AgentInbox::remove("unknown", path));
    EXPECT_EQ(AgentInbox::load(path).size(), 2);
    ASSERT_TRUE(AgentInbox::remove(a.id, path));
    EXPECT_EQ(AgentInbox::load(path), QList<ActionProposal>{b});
}

TEST_F(AgentInboxTest, UndecodableFileReadsEmptyAndIsMovedAsideNotEmptied) {
    ASSERT_TRUE(AgentInbox::add(proposal("a"), path));
    QJsonArray array = QJsonDocument::fromJson(bytes()).array();
    QJsonObject entry = array[0].toObject();
    // One entry without its sources is enough to make the whole array undecodable.
    entry.remove("sources");
    array[0] = entry;
    const QByteArray broken = QJsonDocument(array).toJson();
    {
        // The inner scope closes the file, so the bytes are flushed before load reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(broken);
    }
    EXPECT_TRUE(AgentInbox::load(path).isEmpty());
    ASSERT_TRUE(AgentInbox::add(proposal("b"), path));
    EXPECT_EQ(commitments(), QStringList{"b"});
    QFile aside(dir.filePath("Talvoren/agent-inbox.unreadable.json"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The old content must survive byte for byte, so that it can still be recovered by hand.
    EXPECT_EQ(aside.readAll(), broken);
}

TEST_F(AgentInboxTest, FailedWriteIsReported) {
    // The tests may run as root, past any file mode: block the places with things of the wrong kind.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    // A plain file stands where the parent folder would have to be created.
    EXPECT_FALSE(AgentInbox::add(proposal("a"), dir.filePath("blocker/agent-inbox.json"), &error));
    EXPECT_FALSE(error.isEmpty());

    // Here a folder occupies the place of the inbox file itself, and the failed add must leave it
    // standing.
    ASSERT_TRUE(QDir(dir.path()).mkpath("Talvoren/agent-inbox.json"));
    error.clear();
    EXPECT_FALSE(AgentInbox::add(proposal("b"), path, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(AgentInboxTest, ConcurrentWritersLoseNothing) {
    // Each writer opens its own lock, as the app and the MCP process do.
    const auto writer = [&](const QString& prefix) {
        // The prefixes keep the entries distinct, and 40 in total stays below the limit of fifty,
        // so a shortfall means that one writer overwrote the other's work.
        for (int i = 0; i < 20; ++i)
            AgentInbox::add(proposal(prefix + QString::number(i)), path);
    };
    std::thread one(writer, QStringLiteral("x")), two(writer, QStringLiteral("y"));
    one.join();
    two.join();
    EXPECT_EQ(AgentInbox::load(path).size(), 40);
}

} // namespace
} // namespace talvoren

#include "platform/SingleInstance.h"

#include "support/ProbeWindow.h"
#include "support/Signals.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <csignal>

using namespace talvoren;

namespace {

TEST(SingleInstance, aSecondLaunchHandsItsLinksToTheFirst) {
    QTemporaryDir folder;
    const QString path = folder.filePath("talvoren.sock");
    SingleInstance first(path);
    ASSERT_TRUE(first.listen());
    QList<QStringList> received;
    QObject::connect(&first, &SingleInstance::activated,
                     [&](const QStringList& links) { received << links; });
    // The second process blocks while the first answers from its event loop.
    SingleInstance second(path);
    QFuture<bool> handed = QtConcurrent::run(
        [&] { return second.handOver({"talvoren://theme?a=111111"}) == SingleInstance::HandOver::taken; });
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return handed.isFinished(); }, 5000));
    EXPECT_TRUE(handed.result());
    QFuture<bool> bare =
        QtConcurrent::run([&] { return second.handOver({}) == SingleInstance::HandOver::taken; });
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return bare.isFinished(); }, 5000));
    EXPECT_TRUE(bare.result());
    // Handled once the read handler has returned.
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return received.size() == 2; }, 5000));
    EXPECT_EQ(received, (QList<QStringList>{{"talvoren://theme?a=111111"}, {}}));
    // The socket is the user's alone.
    EXPECT_EQ(QFile::permissions(path) &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());
}

// A theme link asks with an alert; the copy that handed the link over gets its answer and ends
// while the alert is up, and its connection goes. Answering the alert then finds all in place.
TEST(SingleInstance, anAlertForAHandedOverLinkIsAnsweredAfterTheCopyHasGone) {
    QTemporaryDir folder;
    const QString path = folder.filePath("talvoren.sock");
    SingleInstance first(path);
    ASSERT_TRUE(first.listen());
    SingleInstance second(path);
    QFuture<bool> handed;
    QStringList answers;
    QObject::connect(&first, &SingleInstance::activated, [&](const QStringList& links) {
        QMessageBox box;
        box.setText(QStringLiteral("Add the \u201CDusk\u201D theme?"));
        QPushButton* add = box.addButton(QStringLiteral("Add and Use"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QTimer::singleShot(0, &box, [&] {
            EXPECT_TRUE(talvoren::testing::waitFor([&] { return handed.isFinished(); }, 5000));
            // The connection of the copy that has gone is freed while the alert is up.
            EXPECT_TRUE(talvoren::testing::waitFor(
                [&] {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return first.findChildren<QLocalSocket*>().isEmpty();
                },
                5000));
            add->click();
        });
        box.exec();
        answers << (box.clickedButton() == add ? QStringLiteral("add ") : QStringLiteral("cancel ")) +
                       links.join(QLatin1Char(' '));
    });
    handed = QtConcurrent::run([&] {
        return second.handOver({"talvoren://theme?name=Dusk&a=111111"}) == SingleInstance::HandOver::taken;
    });
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return !answers.isEmpty(); }, 10000));
    EXPECT_TRUE(handed.result());
    EXPECT_EQ(answers, QStringList{"add talvoren://theme?name=Dusk&a=111111"});
}

TEST(SingleInstance, noRunningAppMeansThisOneRunsAndAStaleSocketIsTakenOver) {
    QTemporaryDir folder;
    const QString path = folder.filePath("talvoren.sock");
    SingleInstance alone(path);
    EXPECT_EQ(alone.handOver({}, 500), SingleInstance::HandOver::noneRunning);
    {
        // A crashed run leaves its socket file behind.
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(alone.listen());
    // A third copy cannot take the socket of a live one.
    SingleInstance other(path);
    EXPECT_FALSE(other.listen());
    alone.release();
    EXPECT_TRUE(other.listen());
}

// A running copy listening in a folder of its own, counting the launches handed to it.
struct RunningCopy {
    QTemporaryDir folder;
    const QString path = folder.filePath("talvoren.sock");
    SingleInstance first{path};
    int activations = 0;
    RunningCopy() {
        QObject::connect(&first, &SingleInstance::activated, [this] { ++activations; });
    }
};

// Frames that promise more than they carry are dropped before anything is set aside for them, and
// the running copy goes on taking launches.
TEST(SingleInstance, aGarbledOrHugeMessageIsDropped) {
    RunningCopy running;
    ASSERT_TRUE(running.first.listen());
    const QString& path = running.path;
    int& activations = running.activations;
    const struct {
        const char* name;
        QByteArray frame;
    } cases[] = {
        {"a message past the limit", QByteArray::fromHex("7fffffff") + "xx"},
        {"a list of 2.6 billion links in four bytes", QByteArray::fromHex("000000049c000000")},
        {"a link of 4 GB in eight bytes", QByteArray::fromHex("0000000800000001fffffffe")},
        {"a link longer than the message", QByteArray::fromHex("0000000a0000000100000003414100")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(c.frame);
        socket.flush();
        EXPECT_TRUE(talvoren::testing::waitFor(
            [&] { return socket.state() == QLocalSocket::UnconnectedState; }, 5000));
        EXPECT_EQ(activations, 0);
    }
    SingleInstance later(path);
    QFuture<SingleInstance::HandOver> handed =
        QtConcurrent::run([&] { return later.handOver({"talvoren://x"}); });
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return handed.isFinished(); }, 5000));
    EXPECT_EQ(handed.result(), SingleInstance::HandOver::taken);
    EXPECT_TRUE(SingleInstance::samePeerUser(-1) == false);
}

// A launch the running copy does not take is refused, never taken for "no copy running": a
// second copy would write the same settings and history.
TEST(SingleInstance, aHandOverThatIsNotTakenIsRefused) {
    RunningCopy running;
    ASSERT_TRUE(running.first.listen());
    const QString& path = running.path;
    SingleInstance& first = running.first;
    int& activations = running.activations;
    SingleInstance second(path);
    const auto offer = [&](const QStringList& links, int timeoutMs = 3000) {
        QFuture<SingleInstance::HandOver> handed =
            QtConcurrent::run([&second, links, timeoutMs] { return second.handOver(links, timeoutMs); });
        EXPECT_TRUE(talvoren::testing::waitFor([&] { return handed.isFinished(); }, 10000));
        return handed.result();
    };
    const struct {
        const char* name;
        QStringList links;
    } tooLarge[] = {
        {"a 70,000-character link", {"talvoren://theme?n=" + QString(70000, 'x')}},
        {"many links", QStringList(40, "talvoren://theme?n=" + QString(1000, 'x'))},
    };
    for (const auto& c : tooLarge) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(offer(c.links), SingleInstance::HandOver::refused);
    }
    EXPECT_EQ(offer({"talvoren://theme?a=111111"}), SingleInstance::HandOver::taken);
    EXPECT_TRUE(talvoren::testing::waitFor([&] { return activations == 1; }, 5000));

    // A copy that holds the socket but never answers: refused too, and this one still cannot listen.
    first.release();
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(path));
    EXPECT_EQ(offer({}, 300), SingleInstance::HandOver::refused);
    SingleInstance third(path);
    EXPECT_FALSE(third.listen());
}

// Copies started at the same instant can all find no one listening. The one that took the lock
// is the app even before it listens: another waits for it and hands over, and never listens
// beside it, even when it waits in vain.
TEST(SingleInstance, aCopyHoldingTheLockIsWaitedForAndNeverRunBeside) {
    QTemporaryDir folder;
    const QString path = folder.filePath("talvoren.sock");
    // The copy that got there first, still starting: it holds the lock and does not listen yet.
    const auto startFirst = [&](QProcess& first) {
        first.start("flock", {"--exclusive", path + ".lock", "sh", "-c", "echo locked; cat"});
        return first.waitForStarted() &&
               talvoren::testing::waitFor([&] { return first.peek(16).startsWith("locked"); }, 10000);
    };
    {
        QProcess first;
        ASSERT_TRUE(startFirst(first));
        SingleInstance second(path);
        QFuture<SingleInstance::HandOver> claimed = QtConcurrent::run([&] { return second.claim({}, 500); });
        ASSERT_TRUE(talvoren::testing::waitFor([&] { return claimed.isFinished(); }, 10000));
        EXPECT_EQ(claimed.result(), SingleInstance::HandOver::refused);
        EXPECT_EQ(SingleInstance::listening(), nullptr);
        EXPECT_FALSE(QFile::exists(path));
        first.closeWriteChannel();
        ASSERT_TRUE(first.waitForFinished(10000));
    }
    // The first copy gets to listening while the second waits, the lock held all along: the launch
    // is handed to it. The copy is a process of its own, so the lock never changes hands here.
    QProcess starting;
    starting.start("python3", {"-c", R"(
import fcntl, os, socket, sys
path = sys.argv[1]
lock = open(path + ".lock", "a+")
fcntl.flock(lock, fcntl.LOCK_EX)
lock.truncate(0); lock.write("%d\n" % os.getpid()); lock.flush()
print("locked", flush=True)
sys.stdin.readline()
server = socket.socket(socket.AF_UNIX)
server.bind(path)
server.listen()
peer, _ = server.accept()
frame = b""
while len(frame) < 4 or len(frame) < 4 + int.from_bytes(frame[:4], "big"):
    part = peer.recv(65536)
    if not part: break
    frame += part
peer.sendall(b"1")
print(frame.hex(), flush=True)
sys.stdin.read()
)", path});
    ASSERT_TRUE(starting.waitForStarted() &&
                talvoren::testing::waitFor([&] { return starting.canReadLine(); }, 10000));
    ASSERT_EQ(starting.readLine().trimmed(), "locked");
    SingleInstance second(path);
    QFuture<SingleInstance::HandOver> claimed =
        QtConcurrent::run([&] { return second.claim({"talvoren://theme?a=111111"}, 10000); });
    starting.write("listen\n");
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return claimed.isFinished(); }, 20000));
    EXPECT_EQ(claimed.result(), SingleInstance::HandOver::taken);
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return starting.canReadLine(); }, 10000))
        << starting.readAllStandardError().toStdString();
    const SingleInstance::Frame frame = SingleInstance::readFrame(QByteArray::fromHex(starting.readLine().trimmed()));
    EXPECT_EQ(frame.kind, SingleInstance::Frame::Kind::links);
    EXPECT_EQ(frame.links, QStringList{"talvoren://theme?a=111111"});
    EXPECT_EQ(SingleInstance::listening(), nullptr);
    starting.closeWriteChannel();
    ASSERT_TRUE(starting.waitForFinished(10000));
    // Once it has gone, the next launch is the app, and the lock is the user's alone.
    SingleInstance next(path);
    EXPECT_EQ(next.claim({}, 2000), SingleInstance::HandOver::noneRunning);
    EXPECT_EQ(SingleInstance::listening(), &next);
    EXPECT_EQ(QFile::permissions(path + ".lock") &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());
}

// The running copy is waited for as long as its process runs, however late it answers (its event
// loop held up by a busy machine or a launch still under way), and a copy stopped by its user
// (Ctrl+Z, a debugger) is not waited for at all: the launch says at once that it was not taken.
TEST(SingleInstance, theRunningCopyIsWaitedForWhileItRunsAndNotWhileItIsStopped) {
    {
        RunningCopy running;
        ASSERT_TRUE(running.first.listen());
        SingleInstance second(running.path);
        QFuture<SingleInstance::HandOver> claimed =
            QtConcurrent::run([&] { return second.claim({"talvoren://theme?a=111111"}); });
        // This process's event loop, the running copy's, turns again only after eight seconds.
        QThread::sleep(8);
        ASSERT_TRUE(talvoren::testing::waitFor([&] { return claimed.isFinished(); }, 20000));
        EXPECT_EQ(claimed.result(), SingleInstance::HandOver::taken);
        EXPECT_TRUE(talvoren::testing::waitFor([&] { return running.activations == 1; }, 5000));
    }
    // A copy that took the lock and was stopped before it listened.
    QTemporaryDir folder;
    const QString path = folder.filePath("talvoren.sock");
    QProcess holder;
    holder.start("flock", {"--exclusive", path + ".lock", "sh", "-c", "echo $PPID > \"$0\"; echo locked; cat",
                           path + ".lock"});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return holder.peek(16).startsWith("locked"); }, 10000));
    ASSERT_TRUE(talvoren::testing::signalChild(holder, SIGSTOP));
    const auto resume = qScopeGuard([&] {
        talvoren::testing::signalChild(holder, SIGCONT);
        holder.closeWriteChannel();
        holder.waitForFinished(10000);
    });
    SingleInstance second(path);
    QFuture<SingleInstance::HandOver> claimed =
        QtConcurrent::run([&] { return second.claim({"talvoren://theme?a=111111"}, 600'000); });
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return claimed.isFinished(); }, 20000))
        << "a stopped copy was waited for";
    EXPECT_EQ(claimed.result(), SingleInstance::HandOver::refused);
    EXPECT_EQ(SingleInstance::listening(), nullptr);
}

// "Restart now": the new copy must find the socket free, or it would hand its launch back to
// this instance and end, leaving no Talvoren once this one quits.
TEST(SingleInstance, aRelaunchFreesTheSocketForTheNewCopyAndKeepsItWhenTheCopyCannotStart) {
    QTemporaryDir folder;
    const QString path = folder.filePath("talvoren.sock");
    SingleInstance running(path);
    ASSERT_TRUE(running.listen());
    EXPECT_EQ(SingleInstance::listening(), &running);

    QString error;
    EXPECT_FALSE(running.relaunch(folder.filePath("missing/talvoren"), {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(SingleInstance::listening(), &running);
    SingleInstance tooEarly(path);
    EXPECT_FALSE(tooEarly.listen());

    const QString started = folder.filePath("started");
    ASSERT_TRUE(running.relaunch("/usr/bin/touch", {started}, &error));
    EXPECT_TRUE(talvoren::testing::waitFor([&] { return QFile::exists(started); }, 5000));
    EXPECT_EQ(SingleInstance::listening(), nullptr);
    // While this process is still quitting, the new copy becomes the running one.
    SingleInstance next(path);
    EXPECT_TRUE(next.listen());
    EXPECT_EQ(SingleInstance::listening(), &next);
}

} // namespace

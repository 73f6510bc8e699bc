/*
 * Runs the app's blocking waits on D-Bus and checks that each gets its own outcome, whether
 * answer, error or time-out, without touching the error Qt keeps on the shared session connection.
 * everyWait builds a list of named closures, each returning true when its outcome was right. One
 * test runs them one by one on the main thread and on a second one, planting a recognisable error
 * beforehand; the other runs them from eight threads at once under load. A SilentPeer must stay
 * alive while the closures run, as one of them calls it.
 */
#include "platform/linux/BusCalls.h"
#include "platform/UserNotifications.h"
#include "platform/linux/AccessibilityBus.h"
#include "platform/linux/PortalAppearance.h"
#include "support/BusyCores.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QThread>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// A peer that takes every call and never answers, on a connection of its own.
class SilentPeer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.talvoren.test.Silent")
public:
    SilentPeer() {
        // A separate connection has its own unique bus name, which callers use as the address. The
        // connection is closed by the same string in the destructor.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
        bus.registerObject(QStringLiteral("/silent"), this, QDBusConnection::ExportAllSlots);
        name = bus.baseService();
    }
    ~SilentPeer() override { QDBusConnection::disconnectFromBus(connection); }
    QString name;

public Q_SLOTS:
    // Keeps Qt from sending its automatic reply. No reply is sent later either, so a caller is
    // released only by its own time-out.
    void Wait() { setDelayedReply(true); }

private:
    const QString connection = QStringLiteral("talvoren-test-silent-peer");
};

QDBusMessage callTo(const QString& service, const QString& path, const QString& interface,
                    const QString& method) {
    return QDBusMessage::createMethodCall(service, path, interface, method);
}

const QString marker = QStringLiteral("org.talvoren.test.NobodyHere");

// The toolkit's own blocking call keeps its error in the connection shared by the process: a
// distinctive one, so that any later writer of it shows.
void markSharedError() {
    // Fails because nobody owns the marker name. The error text quotes that name, which is how
    // sharedErrorIsMarker recognises it.
    QDBusConnection::sessionBus().call(
        callTo(marker, QStringLiteral("/"), QStringLiteral("a.b"), QStringLiteral("C")), QDBus::Block, 5000);
}
bool sharedErrorIsMarker() {
    return QDBusConnection::sessionBus().lastError().message().contains(marker);
}

// run returns true for the expected outcome, which for several entries is an error or an empty
// value.
struct Wait {
    const char* what;
    std::function<bool()> run; // whether it got what it should, answer or error
};

// The closures hold copies of the connection and the strings, so they stay valid after this
// function returns and can be run from several threads.
std::vector<Wait> everyWait(const SilentPeer& silent) {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QString busName = QStringLiteral("org.freedesktop.DBus");
    const QString busPath = QStringLiteral("/org/freedesktop/DBus");
    return {
        {"a call answered",
         [=] {
             return BusCalls::call(bus, callTo(busName, busPath, busName, QStringLiteral("GetId")), 5000)
                        .type() == QDBusMessage::ReplyMessage;
         }},
        {"a call to a name nobody holds",
         [=] {
             return BusCalls::call(bus,
                                   callTo(QStringLiteral("org.talvoren.test.Other"), QStringLiteral("/"),
                                          QStringLiteral("a.b"), QStringLiteral("C")),
                                   5000)
                        .errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown");
         }},
        {"a call its peer never answers",
         [=, name = silent.name] {
             // The short limit of 100 ms is spent in full on each run, as nothing but the time-out
             // ends this call.
             return BusCalls::call(bus,
                                   callTo(name, QStringLiteral("/silent"),
                                          QStringLiteral("org.talvoren.test.Silent"), QStringLiteral("Wait")),
                                   100)
                        .errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply");
         }},
        {"a call on a closed connection",
         [] {
             // No connection was ever opened under this name, so the call has to report
             // Disconnected at once instead of waiting.
             return BusCalls::call(QDBusConnection(QStringLiteral("talvoren-test-never-opened")),
                                   callTo(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/"),
                                          QStringLiteral("a.b"), QStringLiteral("C")),
                                   100)
                        .errorName() == QLatin1String("org.freedesktop.DBus.Error.Disconnected");
         }},
        {"a property",
         [=] {
             return BusCalls::property(bus, busName, busPath, busName, QStringLiteral("Features"), 5000)
                 .has_value();
         }},
        {"a property of a name nobody holds",
         [=] {
             return !BusCalls::property(bus, QStringLiteral("org.talvoren.test.Other"), QStringLiteral("/"),
                                        QStringLiteral("a.b"), QStringLiteral("C"), 5000, false)
                         .has_value();
         }},
        {"who holds a name", [=] { return BusCalls::nameHasOwner(bus, busName, 5000) == true; }},
        {"whether a name can be started",
         [=] {
             return BusCalls::activatable(bus, QStringLiteral("org.talvoren.test.Other"), 5000) == false;
         }},
        {"the accessibility switch", [] { return AccessibilityBus::isEnabled(2000).has_value(); }},
        {"the accessibility bus", [] { return AccessibilityBus::answers(2000); }},
        {"a program gone from the accessibility bus",
         [] { return AccessibilityBus::askPeer(":1.999999", 2000) == AccessibilityBus::Peer::gone; }},
        {"the desktop's appearance, with no portal",
         [=] {
             // Built inside the closure, so the object is created and used on whichever thread
             // runs the wait. Without a portal it must fall back to no preference.
             PortalAppearance appearance(bus);
             return appearance.colorScheme() == DesktopAppearance::Scheme::noPreference;
         }},
        {"a notification before the app goes, with nobody to show it",
         [] {
             // Negated, because with nobody to show the notification the right answer is false.
             return !UserNotifications::postBeforeExit(QStringLiteral("Talvoren"), QStringLiteral("Test"));
         }},
    };
}

// Every wait of the app on a bus, on the main thread and on another: what it gets is its own, and
// the error the toolkit shares between the process's threads is left as it was.
TEST(BusCalls, EveryWaitKeepsItsAnswerToItselfOnAnyThread) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    const SilentPeer silent;
    ASSERT_FALSE(silent.name.isEmpty());
    for (const Wait& wait : everyWait(silent)) {
        SCOPED_TRACE(wait.what);
        // Planted anew for each entry, so a failure belongs to the wait named in the trace.
        // Without the marker in place the checks after it would prove nothing, hence the
        // assertion.
        markSharedError();
        ASSERT_TRUE(sharedErrorIsMarker());
        EXPECT_TRUE(wait.run()) << "on the main thread";
        EXPECT_TRUE(sharedErrorIsMarker())
            << "on the main thread: " << QDBusConnection::sessionBus().lastError().message().toStdString();
        // A plain bool is enough: the join completes before it is read.
        bool got = false;
        std::thread([&] { got = wait.run(); }).join();
        EXPECT_TRUE(got) << "on another thread";
        EXPECT_TRUE(sharedErrorIsMarker())
            << "on another thread: " << QDBusConnection::sessionBus().lastError().message().toStdString();
    }
}

// The same waits from many threads at once, beside a busy loop per core: every one gets its own
// answer, and the heap holds.
TEST(BusCalls, ManyThreadsWaitingAtOnceOnTheSessionBusEachGetTheirOwnAnswer) {
    const SilentPeer silent;
    const std::vector<Wait> waits = everyWait(silent);
    // Keeps the cores occupied while the waits run, so threads are interrupted at more varied
    // points.
    const testing::BusyCores busy;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round)
                for (size_t i = 0; i < waits.size(); ++i) {
                    // Each thread starts at a different entry, thread 3 at index 3 for example, so
                    // different kinds of wait overlap instead of all threads moving in step. The
                    // skip below finds its entry by the words "never answers", so that description
                    // must keep them.
                    const Wait& wait = waits[(i + size_t(t)) % waits.size()];
                    // The peer that never answers holds each call its whole time: once a thread.
                    if (QLatin1String(wait.what).contains(QLatin1String("never answers")) && round > 0)
                        continue;
                    // Failures are only counted here and checked once after the threads are
                    // joined.
                    if (!wait.run()) ++wrong;
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace talvoren

#include "BusCallsTest.moc"

/*
 * Checks that PortalAppearance reads the desktop's colour scheme over D-Bus and follows its
 * changes, and that followDesktop carries them into the application's palette until the user picks
 * a look. The fixture must own the portal's bus name before a PortalAppearance is built;
 * changeTo() then plays the desktop switching scheme, and the test waits for the signal to arrive.
 * The number conversion is tested apart, without a bus.
 */
#include "platform/linux/PortalAppearance.h"
#include "settings/AppAppearance.h"
#include "support/WaitFor.h"
#include "ui/Talv.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QThread>
#include <QUuid>
#include <QWidget>

#include <atomic>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// The desktop portal's settings on the private bus, on a thread and connection of its own.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Atomic because the test's thread sets it while ReadOne() reads it on the portal's thread. It
    // starts at 1, dark, which the first expectation relies on.
    std::atomic<uint> scheme{1};

public Q_SLOTS:
    QDBusVariant ReadOne(const QString& group, const QString& key) {
        if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(scheme.load()));
        return QDBusVariant(QVariant());
    }
};

class PortalAppearanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_thread.start();
        // Qt runs an object's D-Bus slots in the object's own thread, so a caller blocking the
        // test's thread can still get its answer.
        m_portal.moveToThread(&m_thread);
        // The unique name makes a new connection, not one Qt already holds under that name.
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("portal-") + QUuid::createUuid().toString());
        if (!m_bus.isConnected()) GTEST_SKIP() << "no private session bus";
        // The object goes up before the service name, so whoever sees the name finds the object
        // there.
        m_bus.registerObject(path, &m_portal, QDBusConnection::ExportAllSlots);
        const QDeadlineTimer deadline(talvoren::testing::scaled(20000));
        while (!deadline.hasExpired()) {
            // DontQueueService makes a request for a taken name fail at once instead of waiting in
            // line, so it is repeated every 20 ms until the earlier owner lets go or the deadline
            // passes.
            const auto reply =
                m_bus.interface()->registerService(service, QDBusConnectionInterface::DontQueueService,
                                                   QDBusConnectionInterface::DontAllowReplacement);
            if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) return;
            QThread::msleep(20);
        }
        FAIL() << "the portal's name stayed taken";
    }
    void TearDown() override {
        // TearDown also runs after SetUp has skipped, when there is no connection to undo.
        if (m_bus.isConnected()) {
            m_bus.interface()->unregisterService(service);
            m_bus.unregisterObject(path);
            const QString name = m_bus.name();
            // The connection closes only when no QDBusConnection refers to it, so the member lets
            // go before the disconnect by name.
            m_bus = QDBusConnection(QString());
            QDBusConnection::disconnectFromBus(name);
        }
        // The thread has to end before the members go: destroying a QThread that still runs aborts
        // the program.
        m_thread.quit();
        m_thread.wait();
        // The palette belongs to the whole application and would otherwise leak into later tests.
        QApplication::setPalette(lightPalette());
    }
    void changeTo(uint scheme) {
        // Stored before the signal is sent, so a listener that answers it by calling ReadOne()
        // gets the new value.
        m_portal.scheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
        m_bus.send(signal);
    }

    const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    QThread m_thread;
    FakePortal m_portal;
    QDBusConnection m_bus{QString()};
};

TEST_F(PortalAppearanceTest, FollowsTheDesktopUnlessTheUserChose) {
    PortalAppearance desktop(QDBusConnection::sessionBus());
    EXPECT_EQ(desktop.colorScheme(), DesktopAppearance::Scheme::dark);

    AppAppearance choice = AppAppearance::system;
    // The lambda reads choice by reference, so the later assignment counts without calling
    // followDesktop again.
    followDesktop(desktop, [&] { return choice; });
    QWidget probe;
    changeTo(2);
    ASSERT_TRUE(
        testing::waitFor([&] { return desktop.colorScheme() == DesktopAppearance::Scheme::light; }, 5000));
    EXPECT_FALSE(Talv::isDark(&probe));
    changeTo(1);
    ASSERT_TRUE(testing::waitFor([&] { return desktop.prefersDark(); }, 5000));
    EXPECT_TRUE(Talv::isDark(QApplication::palette()));
    // A window takes the application's new palette once the change has been handed to it.
    ASSERT_TRUE(testing::waitFor([&] { return Talv::isDark(&probe); }));
    EXPECT_EQ(Talv::bg.on(&probe), QColor(0x0B, 0x13, 0x11));

    // The user's own choice wins over the desktop.
    choice = AppAppearance::light;
    apply(choice);
    // The desktop still stands at dark. Passing through 0 makes the following 1 a real change;
    // otherwise the wait for prefersDark() would end at once, before the signal had been handled.
    changeTo(0);
    ASSERT_TRUE(testing::waitFor(
        [&] { return desktop.colorScheme() == DesktopAppearance::Scheme::noPreference; }, 5000));
    changeTo(1);
    ASSERT_TRUE(testing::waitFor([&] { return desktop.prefersDark(); }, 5000));
    EXPECT_FALSE(Talv::isDark(QApplication::palette()));
}

TEST(PortalAppearanceValues, PortalNumbers) {
    using S = DesktopAppearance::Scheme;
    EXPECT_EQ(PortalAppearance::fromPortal(QVariant::fromValue(1u)), S::dark);
    EXPECT_EQ(PortalAppearance::fromPortal(QVariant::fromValue(2u)), S::light);
    EXPECT_EQ(PortalAppearance::fromPortal(QVariant::fromValue(0u)), S::noPreference);
    // A value still wrapped in a D-Bus variant counts like the bare number, while one of the wrong
    // type means no preference, even the text "dark".
    EXPECT_EQ(PortalAppearance::fromPortal(QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u)))),
              S::dark);
    EXPECT_EQ(PortalAppearance::fromPortal(QVariant(QStringLiteral("dark"))), S::noPreference);
}

} // namespace
} // namespace talvoren

#include "PortalAppearanceTest.moc"

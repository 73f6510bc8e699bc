#include "platform/ScreenReader.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// The accessibility bus of the private session says whether a screen reader runs.
bool setScreenReaderEnabled(bool on) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled")
         << QVariant::fromValue(QDBusVariant(on));
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
}

TEST(ScreenReaderTest, FollowsTheAccessibilityBus) {
    ScreenReader& reader = ScreenReader::system();
    if (!QDBusConnection::sessionBus().isConnected() ||
        !QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus"))) {
        EXPECT_FALSE(reader.isRunning()) << "no accessibility bus reads as no screen reader";
        reader.announce(QStringLiteral("Listening")); // does nothing, and does not block
        return;
    }
    ASSERT_TRUE(setScreenReaderEnabled(true));
    EXPECT_TRUE(reader.isRunning());
    ASSERT_TRUE(setScreenReaderEnabled(false));
    EXPECT_FALSE(reader.isRunning());
}

TEST(MotionSettingsTest, AbsentServicesReadAsOff) {
    // The private session runs no power-profiles daemon; GSettings without a desktop keeps the
    // schema's default, animations on.
    EXPECT_FALSE(MotionSettings::system().lowPower());
    EXPECT_FALSE(MotionSettings::system().reduceMotion());
}

} // namespace
} // namespace talvoren

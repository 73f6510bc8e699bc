#include "platform/ScreenReader.h"
#include "platform/linux/BusCalls.h"
#include "support/ScreenReader.h"
#include "support/WaitFor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// The accessibility bus of the private session says whether a screen reader runs, and whether
// the bus is on at all.
bool setStatus(const char* property, bool on) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    call << QStringLiteral("org.a11y.Status") << QString::fromLatin1(property)
         << QVariant::fromValue(QDBusVariant(on));
    return BusCalls::call(QDBusConnection::sessionBus(), call, 2000).type() == QDBusMessage::ReplyMessage;
}

bool haveAccessibilityBus() {
    return BusCalls::nameHasOwner(QDBusConnection::sessionBus(), QStringLiteral("org.a11y.Bus"), -1)
        .value_or(false);
}

TEST(ScreenReaderTest, FollowsTheAccessibilityBus) {
    ScreenReader& reader = ScreenReader::system();
    if (!haveAccessibilityBus()) {
        EXPECT_FALSE(reader.isRunning()) << "no accessibility bus reads as no screen reader";
        reader.announce(QStringLiteral("Listening")); // does nothing, and does not block
        return;
    }
    ASSERT_TRUE(setStatus("ScreenReaderEnabled", true));
    EXPECT_TRUE(testing::waitFor([&] { return reader.isRunning(); }));
    ASSERT_TRUE(setStatus("ScreenReaderEnabled", false));
    EXPECT_TRUE(testing::waitFor([&] { return !reader.isRunning(); }));
}

// Orca started by hand enables the bus and registers for the focus events it speaks, but leaves
// the screen-reader flag unset: a screen reader runs while it follows the focus there, and no
// longer once it has gone. This process's own listeners (its toolkit reads other programs through
// the bus) make no screen reader.
TEST(ScreenReaderTest, OrcaStartedByHandRunsUntilItGoes) {
    if (!haveAccessibilityBus() || qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the desktop and its accessibility bus (scripts/with-services)";
    ScreenReader& reader = ScreenReader::system();
    ASSERT_TRUE(setStatus("ScreenReaderEnabled", false));
    EXPECT_TRUE(testing::waitFor([&] { return !reader.isRunning(); }));
    {
        testing::ScreenReader orca;
        QString why;
        ASSERT_TRUE(orca.start(&why)) << why.toStdString();
        EXPECT_TRUE(testing::waitFor([&] { return reader.isRunning(); }));
    }
    EXPECT_TRUE(testing::waitFor([&] { return !reader.isRunning(); }));
}

TEST(MotionSettingsTest, AbsentServicesReadAsOff) {
    // The private session runs no power-profiles daemon; GSettings without a desktop keeps the
    // schema's default, animations on.
    EXPECT_FALSE(MotionSettings::system().lowPower());
    EXPECT_FALSE(MotionSettings::system().reduceMotion());
}

} // namespace
} // namespace talvoren

/*
 * Checks when a launch counts as one made at login, and that the autostart entry is written, found
 * and removed again.
 */
#include "shell/LoginItem.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace talvoren;

namespace {

TEST(LoginItem, launchAtLoginNeedsTheEntryAndAFreshBootOrSession) {
    EXPECT_FALSE(LoginItem::launchedAtLogin(false, 10, 10));
    EXPECT_TRUE(LoginItem::launchedAtLogin(true, 179, std::nullopt));
    // Either age is enough: 5000 since boot is too old, but a session of 60 still counts, while
    // one of 180 does not.
    EXPECT_TRUE(LoginItem::launchedAtLogin(true, 5000, 60));
    EXPECT_FALSE(LoginItem::launchedAtLogin(true, 5000, 180));
    EXPECT_FALSE(LoginItem::launchedAtLogin(true, 5000, std::nullopt));
}

TEST(LoginItem, autostartEntryIsWrittenQuotedAndRemoved) {
    // The test's home is a temporary folder.
    ASSERT_TRUE(LoginItem::setEnabled(true, "/home/u/My Apps/$x/talvoren"));
    EXPECT_TRUE(LoginItem::isEnabled());
    QFile file(LoginItem::path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(file.readAll());
    // The space in "My Apps" would split an unquoted Exec into two arguments.
    EXPECT_TRUE(entry.contains("Exec=\"/home/u/My Apps/\\$x/talvoren\"\n")) << entry.toStdString();
    EXPECT_TRUE(LoginItem::path().endsWith("/autostart/talvoren.desktop"));
    ASSERT_TRUE(LoginItem::setEnabled(false, {}));
    EXPECT_FALSE(LoginItem::isEnabled());
}

} // namespace

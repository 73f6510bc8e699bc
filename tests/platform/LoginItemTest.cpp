/*
 * Drives AutostartEntry inside a temporary folder, so the autostart settings of whoever runs the
 * tests stay untouched. One test takes an entry from absent to written, hidden and removed,
 * checking the file's text as well as isEnabled(); the other blocks the folder so that the entry
 * cannot be written.
 */
#include "platform/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

TEST(LoginItemTest, TheAutostartEntryComesAndGoes) {
    QTemporaryDir config;
    const QString folder = QDir(config.path()).filePath("autostart");
    AutostartEntry entry(folder, "/opt/My Apps/talvoren\"$x");
    EXPECT_FALSE(entry.isEnabled());
    // Switching off what was never on counts as success.
    EXPECT_TRUE(entry.setEnabled(false));
    ASSERT_TRUE(entry.setEnabled(true));
    EXPECT_TRUE(entry.isEnabled());
    QFile file(entry.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // Quoted for the Exec key: the space kept inside the quotes, " and $ escaped twice over.
    EXPECT_TRUE(text.contains(R"(Exec="/opt/My Apps/talvoren\\"\\$x")")) << text.toStdString();
    file.close();

    // Switched off in the desktop's own settings.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n");
    file.close();
    EXPECT_FALSE(entry.isEnabled());

    // The hidden entry already reads as off, yet switching it off must still delete its file.
    EXPECT_TRUE(entry.setEnabled(false));
    EXPECT_FALSE(QFile::exists(entry.path()));
    EXPECT_FALSE(entry.isEnabled());
}

TEST(LoginItemTest, AFolderThatCannotBeMadeRefusesTheChange) {
    QTemporaryDir config;
    QFile blocker(QDir(config.path()).filePath("autostart"));
    // A regular file holds the folder's name, so no directory can be made there, whatever the
    // user's rights.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AutostartEntry entry(blocker.fileName(), "/usr/bin/talvoren");
    EXPECT_FALSE(entry.setEnabled(true));
    EXPECT_FALSE(entry.isEnabled());
}

} // namespace
} // namespace talvoren

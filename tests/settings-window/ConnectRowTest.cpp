#include "settings-window/ConnectRow.h"

#include "settings-window/SettingsPages.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace talvoren {
namespace {

// An edit of the client's file that takes as long as the test lets it, as one of a file of many
// megabytes does: the row hands it off the main thread and shows its outcome when it ends.
TEST(ConnectRowEdit, RunsOffTheMainThreadAndShowsItsOutcome) {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    std::atomic<bool> connected{true}, running{false}, onMainThread{false}, fails{false};
    std::atomic<int> edits{0};
    const auto edit = [&](bool connect) {
        ++edits;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        std::unique_lock held(lock);
        running = true;
        changed.notify_all();
        // Bounded, so that an edit on the main thread, which nothing can release, ends too.
        changed.wait_for(held, std::chrono::milliseconds(testing::scaled(3000)), [&] { return released; });
        running = false;
        released = false;
        if (fails) throw std::runtime_error("No space left on device");
        connected = connect;
    };
    ConnectRow row(QStringLiteral("Cursor"), QStringLiteral("/home/u/.cursor/mcp.json"), QString(),
                   {[&](const QString&) { return connected.load(); },
                    [&](const QString&) { edit(true); },
                    [&](const QString&) { edit(false); },
                    {}});
    const auto release = [&] {
        std::lock_guard held(lock);
        released = true;
        changed.notify_all();
    };
    const struct {
        const char* name;
        bool fails;
        bool connectedAfter;
        const char* button;
        const char* error;
    } cases[] = {
        {"disconnect", false, false, "Disconnect Cursor", ""},
        {"connect", false, true, "Connect Cursor", ""},
        {"a failing disconnect", true, true, "Disconnect Cursor",
         "Couldn't update mcp.json: No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fails = c.fails;
        const int before = edits;
        EXPECT_EQ(row.button()->accessibleName(), c.button);
        row.press();
        // Back on the event loop at once while the edit runs; another press meanwhile is let be.
        EXPECT_TRUE(row.busy());
        ASSERT_TRUE(testing::waitFor([&] { return running.load(); }));
        EXPECT_FALSE(onMainThread) << "the edit ran on the main thread";
        row.press();
        release();
        ASSERT_TRUE(testing::waitFor([&] { return !row.busy(); }));
        EXPECT_EQ(edits, before + 1);
        EXPECT_EQ(row.connected(), c.connectedAfter);
        EXPECT_EQ(row.error(), c.error);
        EXPECT_EQ(row.errorLabel()->isVisibleTo(&row), *c.error != 0);
    }
}

// The row over the app's own edits of a real file: a file it cannot read says so as the row comes
// up, before any press, and is never shown as a file without the app in it.
TEST(ConnectRowFile, AFileThatCannotBeReadIsSaidBeforeAnyPress) {
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("claude_desktop_config.json"));
    const QByteArray listed =
        R"({"mcpServers":{"talvoren":{"args":["--mcp"],"command":"/usr/bin/talvoren"}})";
    const struct {
        const char* name;
        std::function<void()> make;
        const char* error;
        const char* button;
    } cases[] = {
        {"no file yet", [] {}, "", "Connect"},
        {"listed",
         [&] {
             QFile f(path);
             f.open(QIODevice::WriteOnly);
             f.write(listed + "}");
         },
         "", "Disconnect"},
        {"listed, past the ceiling",
         [&] {
             QFile f(path);
             f.open(QIODevice::WriteOnly);
             f.write(listed + R"(,"notes":")" + QByteArray(4 * 1024 * 1024, 'x') + "\"}");
         },
         "Couldn't read claude_desktop_config.json: The file is over 4 MB, larger than any client's "
         "settings.",
         "Connect"},
        {"a folder", [&] { QDir().mkpath(path); },
         "Couldn't read claude_desktop_config.json: It isn't a regular file.", "Connect"},
        {"not JSON",
         [&] {
             QFile f(path);
             f.open(QIODevice::WriteOnly);
             f.write("{\"mcpServers\":");
         },
         "Couldn't read claude_desktop_config.json: The data couldn't be read because it isn't in the "
         "correct "
         "format.",
         "Connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        QDir(path).removeRecursively();
        c.make();
        ConnectRow row(QStringLiteral("Claude Desktop"), path, QString(), SettingsPages::mcpClientConfig());
        EXPECT_EQ(row.error(), c.error);
        EXPECT_EQ(row.errorLabel()->isVisibleTo(&row), *c.error != 0);
        EXPECT_EQ(row.button()->text(), c.button);
    }
}

} // namespace
} // namespace talvoren

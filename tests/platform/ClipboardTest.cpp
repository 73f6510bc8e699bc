/*
 * Checks that the system clipboard gives plain text on the GUI thread, and is unavailable and
 * without text on another thread.
 */
#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <thread>

namespace talvoren {
namespace {

TEST(ClipboardTest, ReadsPlainTextOnTheGuiThread) {
    Clipboard& clipboard = Clipboards::system();
    ASSERT_TRUE(clipboard.isAvailable());

    QGuiApplication::clipboard()->setText(QStringLiteral("ünïcode text"));
    EXPECT_EQ(clipboard.text(), QStringLiteral("ünïcode text"));

    // setMimeData takes ownership, so nothing here deletes the object.
    auto* image = new QMimeData;
    image->setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
    QGuiApplication::clipboard()->setMimeData(image);
    EXPECT_EQ(clipboard.text(), std::nullopt);

    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(clipboard.text(), std::nullopt);
}

TEST(ClipboardTest, HoldsNoTextOffTheGuiThread) {
    QGuiApplication::clipboard()->setText(QStringLiteral("secret"));
    // Starts as true so that the check below proves the worker changed it.
    bool available = true;
    std::optional<QString> text;
    std::thread worker([&] {
        available = Clipboards::system().isAvailable();
        text = Clipboards::system().text();
    });
    // The join must come before the checks, which read variables the worker writes.
    worker.join();
    EXPECT_FALSE(available);
    EXPECT_EQ(text, std::nullopt);
}

} // namespace
} // namespace talvoren

#include "settings/Keychain.h"
#include "support/AskingSecretStore.h"
#include "support/WaitFor.h"
#include "web/WebService.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::AskingSecretStore;
using Result = SecretStore::WriteResult;

// The web session and the sync code go to a keyring that asks first: the app keeps answering
// while its prompt is open, the writes keep their order, the last value wins, and a refusal is
// told once and leaves the value for this run only.
TEST(SecretSlotTest, WritesWaitForTheKeyringOffTheMainThread) {
    const struct {
        Result last;
        const char* stored;
    } rows[] = {
        {Result::ok, "second"},
        {Result::dismissed, ""},
        {Result::failed, ""},
        {Result::unavailable, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Keychain::message(row.last).toStdString());
        AskingSecretStore store;
        QObject owner;
        QStringList told;
        SecretSlot slot(store, QStringLiteral("sync-code"), &owner, [&](const QString& why) { told << why; });

        slot.set(QStringLiteral("first"));
        slot.set(QStringLiteral("second"));
        ASSERT_TRUE(store.waitForPrompt());
        EXPECT_EQ(slot.get(), QStringLiteral("second")) << "a value still being written reads back at once";
        EXPECT_TRUE(slot.persistent()) << "not called kept only in memory before the keyring answered";

        bool loopRan = false;
        QTimer::singleShot(0, [&] { loopRan = true; });
        EXPECT_TRUE(testing::waitFor([&] { return loopRan; }))
            << "the main loop runs while the prompt is open";
        EXPECT_TRUE(store.promptOpen());

        // The first write is dismissed, which the newer value makes moot.
        store.answer(Result::dismissed);
        store.answer(row.last);
        Keychain::finishWrites();

        EXPECT_FALSE(store.wroteOnMainThread());
        EXPECT_EQ(store.written(), QStringList({"first", "second"}));
        EXPECT_EQ(store.inner.read(Keychain::service, "sync-code").value_or(QString()), row.stored);
        EXPECT_EQ(slot.get(), QStringLiteral("second")) << "kept for this run when the keyring refused it";
        EXPECT_EQ(slot.persistent(), row.last == Result::ok);
        EXPECT_EQ(told, row.last == Result::ok ? QStringList() : QStringList{Keychain::message(row.last)});
    }
}

// A removal the keyring refuses does not bring the old value back for this run.
TEST(SecretSlotTest, ARefusedRemovalReadsAsRemoved) {
    AskingSecretStore store;
    store.inner.write(Keychain::service, "account-session", "old-token");
    QObject owner;
    QStringList told;
    SecretSlot slot(store, QStringLiteral("account-session"), &owner,
                    [&](const QString& why) { told << why; });
    ASSERT_EQ(slot.get(), QStringLiteral("old-token"));
    slot.set(QString());
    store.answer(Result::dismissed);
    Keychain::finishWrites();
    EXPECT_EQ(slot.get(), QString());
    EXPECT_EQ(told, QStringList{Keychain::message(Result::dismissed)});
}

// A write that finishes after its slot (and owner) are gone touches neither.
TEST(SecretSlotTest, AWriteMayOutliveItsSlot) {
    AskingSecretStore store;
    int told = 0;
    {
        QObject owner;
        SecretSlot slot(store, QStringLiteral("sync-code"), &owner, [&](const QString&) { ++told; });
        slot.set(QStringLiteral("code"));
        ASSERT_TRUE(store.waitForPrompt());
    }
    store.answer(Result::failed);
    Keychain::finishWrites();
    EXPECT_EQ(told, 0);
}

} // namespace
} // namespace talvoren

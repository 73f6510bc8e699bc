#include "platform/linux/LibsecretStore.h"
#include "settings/Keychain.h"
#include "support/MemorySecretStore.h"
#include "support/WaitFor.h"

#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <future>

namespace talvoren {
namespace {

// Read as the app's workers read it: the app's main thread never waits on a keyring over the bus.
// A thread of its own, since a pool's result may be worked out on the thread that waits for it.
QString readBack(SecretStore& store, const QString& account) {
    return std::async(std::launch::async, [&store, account] { return Keychain::get(store, account); }).get();
}

// These run against the real Secret Service of the private session scripts/with-services starts.
class KeychainTest : public ::testing::Test {
protected:
    LibsecretStore store;
    // A fresh account per test keeps runs independent of each other and of earlier runs.
    QString account = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    void SetUp() override {
        if (!store.isAvailable()) GTEST_SKIP() << "no Secret Service on this session bus";
    }
    void TearDown() override { Keychain::set(store, QString(), account); }
};

TEST_F(KeychainTest, WriteReadReplaceRemove) {
    EXPECT_EQ(readBack(store, account), "");
    EXPECT_EQ(Keychain::set(store, "  first  ", account), SecretStore::WriteResult::ok);
    EXPECT_EQ(readBack(store, account), "  first  ") << "stored exactly, spaces included";
    EXPECT_EQ(Keychain::set(store, "second ✓", account), SecretStore::WriteResult::ok);
    EXPECT_EQ(readBack(store, account), "second ✓");
    EXPECT_EQ(readBack(store, account.toUpper()), "") << "accounts are case-sensitive";
    EXPECT_EQ(Keychain::set(store, "", account), SecretStore::WriteResult::ok);
    EXPECT_EQ(readBack(store, account), "");
}

// On the app's main thread a read of the keyring over the bus never waits: it is known only once
// the keyring has answered, in the background, and then reads back what was written since.
TEST_F(KeychainTest, TheMainThreadReadsInTheBackground) {
    ASSERT_EQ(Keychain::set(store, "held", account), SecretStore::WriteResult::ok);
    EXPECT_EQ(Keychain::get(store, account), "") << "not waited for on the main thread";
    std::optional<QString> answered;
    QObject context;
    Keychain::readLater(store, account, &context,
                        [&](const Keychain::ReadResult& read) { answered = read.value.value_or(QString()); });
    ASSERT_TRUE(testing::waitFor([&] { return answered.has_value(); }));
    EXPECT_EQ(*answered, "held");
    EXPECT_EQ(Keychain::get(store, account), "held");
    ASSERT_EQ(Keychain::set(store, "newer", account), SecretStore::WriteResult::ok);
    EXPECT_EQ(Keychain::get(store, account), "newer");
    Keychain::forgetReads(store);
}

TEST_F(KeychainTest, WritingTwiceLeavesOneItem) {
    Keychain::set(store, "one", account);
    Keychain::set(store, "two", account);
    QProcess tool;
    tool.start("secret-tool", {"search", "--all", "service", Keychain::service, "account", account});
    ASSERT_TRUE(tool.waitForFinished(10000));
    const QString listing = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    EXPECT_EQ(listing.count("secret = "), 1) << listing.toStdString();
    EXPECT_TRUE(listing.contains("secret = two")) << listing.toStdString();
}

TEST_F(KeychainTest, OtherToolsFindTheSecret) {
    ASSERT_EQ(Keychain::set(store, "gsk_visible", account), SecretStore::WriteResult::ok);
    QProcess tool;
    tool.start("secret-tool", {"lookup", "service", "com.talvoren.app", "account", account});
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()), "gsk_visible");
}

// What the app itself stores under a provider's account is found by the desktop's own tool.
TEST_F(KeychainTest, ProviderKeyUnderTheAppService) {
    const QString before = readBack(store, "groq");
    ASSERT_EQ(Keychain::set(store, "gsk_from_talvoren", "groq"), SecretStore::WriteResult::ok);
    QProcess tool;
    tool.start("secret-tool", {"lookup", "service", "com.talvoren.app", "account", "groq"});
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()), "gsk_from_talvoren");
    Keychain::set(store, before, "groq");
}

QString probe(const QString& mode, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TALVOREN_CHECKS_BINARY), {mode});
    if (!p.waitForFinished(testing::scaled(20000))) return QStringLiteral("timed out");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(SecretStoreAvailability, NoSecretServiceMeansUnavailableNotPlainText) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talvoren-bus");
    EXPECT_EQ(probe("libsecret", env), "available=0 write=unavailable read=none");
}

TEST(SecretStoreAvailability, SelfCheckProcessNeverTouchesSecrets) {
    EXPECT_EQ(probe("keychain", QProcessEnvironment::systemEnvironment()), "get='' set=ok stored=kept");
}

TEST(SecretStoreAvailability, FailedWritesAreReported) {
    testing::MemorySecretStore memory;
    memory.available = false;
    EXPECT_EQ(Keychain::set(memory, "k", "groq"), SecretStore::WriteResult::unavailable);
    EXPECT_FALSE(Keychain::message(SecretStore::WriteResult::unavailable).isEmpty());
    EXPECT_FALSE(Keychain::message(SecretStore::WriteResult::failed).isEmpty());
    EXPECT_TRUE(Keychain::message(SecretStore::WriteResult::ok).isEmpty());
}

} // namespace
} // namespace talvoren

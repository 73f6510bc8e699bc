/*
 * Checks the one-time takeover of preferences, provider keys, data and logs from an earlier
 * product. A run takes the current and the earlier preferences, a secret store and four folder
 * paths, and sets migrated.fromBrindlow, which makes later runs do nothing. What the user already
 * has in the new place wins over what the earlier product left. Preferences and keys are copied,
 * while folders are moved. Keys may sit in a keyring that has to ask the user first, so two tests
 * answer such prompts by hand and check that the start does not wait for them.
 */
#include "settings/LegacyMigration.h"
#include "settings/Keychain.h"
#include "support/AskingSecretStore.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

const QString legacyService = QString::fromLatin1(LegacyMigration::legacyService);

// Creates the parent folders first, since the temporary home starts out empty. The assertion
// leaves only this helper when it fails.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Returns empty bytes for a file that cannot be opened, so a missing file fails a comparison with
// real contents.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class LegacyMigrationTest : public ::testing::Test {
protected:
    LegacyMigrationTest()
        : paths{home.filePath(".local/share/Brindlow"), home.filePath(".local/share/Talvoren"),
                home.filePath(".local/state/Brindlow/logs"), home.filePath(".local/state/Talvoren/logs")} {}

    void run() { LegacyMigration::run(standard, legacy, secrets, paths); }

    // Has to be declared before paths, which the constructor fills from it; members are
    // initialised in the order of their declaration.
    QTemporaryDir home;
    LegacyMigration::Paths paths;
    testing::MemoryPreferences standard;
    testing::MemoryPreferences legacy;
    testing::MemorySecretStore secrets;
};

// The flag is set even when there is nothing to take over, and it is the only key written. The new
// folders must not be created just by looking.
TEST_F(LegacyMigrationTest, WithoutTheEarlierProductOnlyTheFlagIsSet) {
    run();
    EXPECT_EQ(standard.allKeys(), QStringList{"migrated.fromBrindlow"});
    EXPECT_EQ(standard.boolValue("migrated.fromBrindlow"), true);
    EXPECT_FALSE(QFileInfo::exists(paths.newData));
    EXPECT_FALSE(QFileInfo::exists(paths.newLogs));
}

// The provider was already chosen here, so openai stays and groq is not taken over. Keys that
// belong to the toolkit or the system are left out. Copied preferences also set
// migrated.needsPermissions, which the run without an earlier product does not.
TEST_F(LegacyMigrationTest, PreferencesAreCopiedUnlessCurrentOrToolkitOwned) {
    legacy.setValue("hotkey", QStringLiteral("rightOption"));
    legacy.setValue("provider", QStringLiteral("groq"));
    legacy.setValue("indicatorScale", 1.25);
    legacy.setValue("livePreview", true);
    legacy.setValue("NSWindow Frame Settings", QStringLiteral("1 2 3 4"));
    legacy.setValue("AppleLanguages", QStringList{"en", "hi"});
    standard.setValue("provider", QStringLiteral("openai"));

    run();
    EXPECT_EQ(standard.value("hotkey"), QVariant(QStringLiteral("rightOption")));
    EXPECT_EQ(standard.value("provider"), QVariant(QStringLiteral("openai")));
    EXPECT_EQ(standard.value("indicatorScale"), QVariant(1.25));
    EXPECT_EQ(standard.value("livePreview"), QVariant(true));
    EXPECT_FALSE(standard.contains("NSWindow Frame Settings"));
    EXPECT_FALSE(standard.contains("AppleLanguages"));
    EXPECT_EQ(standard.boolValue("migrated.needsPermissions"), true);
    EXPECT_EQ(legacy.allKeys().size(), 6); // the old domain is left as it was
}

// Copies groq because its new account is empty, and leaves openai alone because it already has a
// key. The nebius account has nothing to copy and reads as an empty string.
TEST_F(LegacyMigrationTest, ProviderKeysFillOnlyEmptyAccounts) {
    secrets.write(legacyService, "groq", "gsk-old");
    secrets.write(legacyService, "openai", "sk-old");
    secrets.write(legacyService, "tavily", "tvly-old"); // not a provider key
    Keychain::set(secrets, "sk-current", "openai");

    run();
    EXPECT_EQ(Keychain::get(secrets, "groq"), "gsk-old");
    EXPECT_EQ(Keychain::get(secrets, "openai"), "sk-current");
    EXPECT_EQ(Keychain::get(secrets, "nebius"), "");
    EXPECT_EQ(Keychain::get(secrets, "tavily"), "");
    EXPECT_EQ(secrets.read(legacyService, "groq"), "gsk-old"); // old items stay
    // Keys alone do not mean the earlier product's preferences came over.
    EXPECT_FALSE(standard.contains("migrated.needsPermissions"));
}

// A keyring that must be unlocked first holds the copied key until its prompt is answered; the
// start goes on meanwhile and already reads the key.
TEST_F(LegacyMigrationTest, ProviderKeysAreCopiedWhileTheKeyringAsks) {
    testing::AskingSecretStore asking;
    // Written straight into the inner store, so preparing the test raises no prompt of its own.
    asking.inner.write(legacyService, "groq", "gsk-old");
    LegacyMigration::run(standard, legacy, asking, paths);
    // Read before the prompt is answered: the key has to be available while its write is still
    // pending.
    EXPECT_EQ(Keychain::get(asking, "groq"), "gsk-old");
    EXPECT_EQ(standard.boolValue("migrated.fromBrindlow"), true);
    ASSERT_TRUE(asking.waitForPrompt());
    asking.answer(SecretStore::WriteResult::ok);
    // The write is held until the prompt is answered, so waiting for it has to come after the
    // answer. Only then is the inner store sure to show the result.
    Keychain::finishWrites();
    EXPECT_FALSE(asking.wroteOnMainThread());
    EXPECT_EQ(asking.inner.read(Keychain::service, "groq"), "gsk-old");
}

// A locked keyring at the first start: the keys are read and copied in the background, asking
// once, the start goes on meanwhile, and a dismissed prompt is not asked again by the app's reads.
TEST_F(LegacyMigrationTest, ALockedKeyringIsAskedOnceAndNotOnTheMainThread) {
    for (const auto answer : {SecretStore::WriteResult::ok, SecretStore::WriteResult::dismissed}) {
        SCOPED_TRACE(Keychain::message(answer).toStdString());
        // New preferences for each answer, because the flag set in the first round would make the
        // second run do nothing.
        testing::MemoryPreferences fresh;
        testing::AskingSecretStore asking;
        asking.inner.write(legacyService, "groq", "gsk-old");
        asking.locked = true;
        LegacyMigration::run(fresh, legacy, asking, paths);
        EXPECT_EQ(fresh.boolValue("migrated.fromBrindlow"), true);
        // With the keyring locked the read returns at once with an empty string; it neither waits
        // nor reports an error.
        EXPECT_EQ(Keychain::get(asking, "groq"), "") << "not yet known";
        ASSERT_TRUE(asking.waitForPrompt());
        // Accepting takes two answers, one for unlocking and one for writing the copy. Dismissing
        // takes only one, since no key was read and there is nothing to write.
        if (answer == SecretStore::WriteResult::ok) {
            // Unlocked by the answer; the copy is a write, answered too.
            asking.locked = false;
            asking.answer(answer);
        }
        asking.answer(answer);
        Keychain::finishWrites();
        // Asks for another account after the outcome is known. The read count below has to stay at
        // 1, so this must not reach the keyring again, even after a dismissal.
        EXPECT_EQ(Keychain::get(asking, "openai"), "");
        Keychain::finishWrites();
        EXPECT_FALSE(asking.wroteOnMainThread());
        EXPECT_EQ(asking.reads(), 1);
        EXPECT_EQ(asking.inner.read(Keychain::service, "groq").value_or(QString()),
                  answer == SecretStore::WriteResult::ok ? "gsk-old" : "");
    }
}

// The new folders do not exist yet, so the old ones are moved whole and are gone from their former
// place afterwards.
TEST_F(LegacyMigrationTest, FoldersMoveOnlyIntoFreePlaces) {
    writeFile(paths.oldData + "/history.json", "[]");
    writeFile(paths.oldLogs + "/dictations.jsonl", "{}\n");
    run();
    EXPECT_EQ(readFile(paths.newData + "/history.json"), "[]");
    EXPECT_EQ(readFile(paths.newLogs + "/dictations.jsonl"), "{}\n");
    EXPECT_FALSE(QFileInfo::exists(paths.oldData));
    EXPECT_FALSE(QFileInfo::exists(paths.oldLogs));
}

// The decision is made for the folder as a whole. Failed/last.json would not clash with anything,
// but it stays behind too, because the new data folder already exists.
TEST_F(LegacyMigrationTest, AnExistingFolderIsNeitherMergedNorReplaced) {
    writeFile(paths.oldData + "/history.json", "old");
    writeFile(paths.oldData + "/Failed/last.json", "old");
    writeFile(paths.newData + "/history.json", "new");
    run();
    EXPECT_EQ(readFile(paths.newData + "/history.json"), "new");
    EXPECT_FALSE(QFileInfo::exists(paths.newData + "/Failed"));
    EXPECT_EQ(readFile(paths.oldData + "/history.json"), "old");
}

// The first run finds nothing and still sets the flag. Preferences, a key and a folder that appear
// later are therefore ignored, and the unchanged write count shows that not even the flag is
// written again.
TEST_F(LegacyMigrationTest, ASecondRunDoesNothing) {
    run();
    legacy.setValue("hotkey", QStringLiteral("fn"));
    secrets.write(legacyService, "groq", "gsk-old");
    writeFile(paths.oldData + "/history.json", "[]");
    const int writes = standard.totalWrites();

    run();
    EXPECT_EQ(standard.totalWrites(), writes);
    EXPECT_EQ(Keychain::get(secrets, "groq"), "");
    EXPECT_FALSE(QFileInfo::exists(paths.newData));
}

TEST_F(LegacyMigrationTest, CarriesOverTheEarlierProductsPreferencesFile) {
    // The earlier product's domain is an INI file like ours; values come over as stored.
    const auto oldDomain = PreferencesDomains::atPath(home.filePath("config/com.brindlow.app.conf"));
    oldDomain->setString("language", "hi");
    oldDomain->setStringList("blockedApps", {"com.example.a", "com.example.b"});
    oldDomain->setJson("customTheme", QJsonObject{{"name", "Mine"}});
    // Puts the values into the file before the same path is opened a second time for the
    // migration.
    oldDomain->sync();
    const auto newDomain = PreferencesDomains::atPath(home.filePath("config/Talvoren.conf"));

    LegacyMigration::run(*newDomain,
                         *PreferencesDomains::atPath(home.filePath("config/com.brindlow.app.conf")), secrets,
                         paths);
    // Reads the result through a separate object on the new path. A string, a list and a JSON
    // object each have to come back with their type intact.
    const auto reread = PreferencesDomains::atPath(home.filePath("config/Talvoren.conf"));
    EXPECT_EQ(reread->stringValue("language"), "hi");
    EXPECT_EQ(reread->stringListValue("blockedApps"), (QStringList{"com.example.a", "com.example.b"}));
    EXPECT_EQ(reread->jsonValue("customTheme"), QJsonValue(QJsonObject{{"name", "Mine"}}));
    EXPECT_EQ(reread->boolValue("migrated.fromBrindlow"), true);
    EXPECT_EQ(reread->boolValue("migrated.needsPermissions"), true);
}

// The folders are fixed places below the user's home, and each earlier one differs from ours only
// in the product name.
TEST(LegacyMigrationPathsTest, EarlierFoldersSitBesideOurs) {
    const LegacyMigration::Paths p = LegacyMigration::userPaths();
    EXPECT_EQ(p.oldData, QDir::homePath() + "/.local/share/Brindlow");
    EXPECT_EQ(p.newData, QDir::homePath() + "/.local/share/Talvoren");
    EXPECT_EQ(p.oldLogs, QDir::homePath() + "/.local/state/Brindlow/logs");
    EXPECT_EQ(p.newLogs, QDir::homePath() + "/.local/state/Talvoren/logs");
}

} // namespace
} // namespace talvoren

#include "settings/LegacyMigration.h"

#include "platform/Folders.h"
#include "settings/Keychain.h"
#include "settings/Provider.h"

#include <QDir>
#include <QFileInfo>

namespace talvoren::LegacyMigration {

namespace {

const QString doneKey = QStringLiteral("migrated.fromBrindlow");
const QString permissionsKey = QStringLiteral("migrated.needsPermissions");

// The earlier product's key for an account; its items stay where they are. Read even in the
// self-check executable: it only ever reads.
std::optional<QString> oldKey(const SecretStore& secrets, const QString& account) {
    return secrets.read(QLatin1String(legacyService), account);
}

// Only into a place that is still free: an existing folder is never merged or replaced.
void move(const QString& from, const QString& to) {
    if (!QFileInfo::exists(from) || QFileInfo::exists(to)) return;
    Folders::makePath(QFileInfo(to).absolutePath());
    QDir().rename(from, to);
}

} // namespace

Paths userPaths() {
    const QString data = Folders::appData();
    const QString logs = Folders::logs();
    // Same layout as ours, with the earlier name in place of "Talvoren".
    const QString stateRoot = QFileInfo(QFileInfo(logs).absolutePath()).absolutePath();
    return {QFileInfo(data).absolutePath() + QStringLiteral("/Brindlow"), data,
            stateRoot + QStringLiteral("/Brindlow/logs"), logs};
}

void run(Preferences& standard, const Preferences& legacy, SecretStore& secrets, const Paths& paths) {
    if (standard.boolValue(doneKey).value_or(false)) return;

    const QStringList keys = legacy.allKeys();
    if (!keys.isEmpty()) {
        for (const QString& key : keys) {
            // Toolkit state such as window frames and languages is not ours to carry over.
            if (key.startsWith(QLatin1String("NS")) || key.startsWith(QLatin1String("Apple"))) continue;
            if (standard.contains(key)) continue;
            standard.setValue(key, legacy.value(key));
        }
        standard.setBool(permissionsKey, true);
    }

    if (!Keychain::disabled() && (secrets.overTheBus() || secrets.readsMayAsk())) {
        // A keyring over the bus, locked or not: read and written in the background, in one go, so
        // that it prompts at most once and the start never waits on it; the app's own reads of the
        // keys queue after it.
        Keychain::inBackground([&secrets] {
            for (const Provider provider : allCases<Provider>()) {
                const QString account = toRaw(provider);
                SecretStore::ReadResult read = secrets.lookUp(QLatin1String(Keychain::service), account);
                if (read.result == SecretStore::WriteResult::ok && !read.value.value_or(QString()).isEmpty())
                    continue;
                if (read.result == SecretStore::WriteResult::ok)
                    read = secrets.lookUp(QLatin1String(legacyService), account);
                if (read.result != SecretStore::WriteResult::ok)
                    return Keychain::noteRefusal(secrets, read.result);
                if (!read.value.value_or(QString()).isEmpty()) Keychain::set(secrets, *read.value, account);
            }
        });
    } else {
        for (const Provider provider : allCases<Provider>()) {
            const QString account = toRaw(provider);
            if (!Keychain::get(secrets, account).isEmpty()) continue;
            const auto old = oldKey(secrets, account);
            // Off the main thread: a locked keyring prompts during the write, and the app starts
            // meanwhile, reading the key already.
            if (old && !old->isEmpty()) Keychain::setLater(secrets, *old, account, nullptr);
        }
    }

    move(paths.oldData, paths.newData);
    move(paths.oldLogs, paths.newLogs);

    standard.setBool(doneKey, true);
    standard.sync();
}

void run() {
    const auto standard = PreferencesDomains::standard();
    const auto legacy = PreferencesDomains::suite(QLatin1String(legacyDomain));
    run(*standard, *legacy, Keychain::systemStore(), userPaths());
}

} // namespace talvoren::LegacyMigration

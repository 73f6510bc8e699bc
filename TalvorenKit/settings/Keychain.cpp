#include "settings/Keychain.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace talvoren::Keychain {

namespace {
QString processName() {
    // Works before (and without) a QCoreApplication.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), -1);
}
} // namespace

bool disabled() {
    static const bool value = processName() == QLatin1String("TalvorenChecks");
    return value;
}

SecretStore& systemStore() {
    static const std::unique_ptr<SecretStore> store = SecretStores::system();
    return *store;
}

QString get(SecretStore& store, const QString& key) {
    if (disabled()) return {};
    return store.read(QLatin1String(service), key).value_or(QString());
}

SecretStore::WriteResult set(SecretStore& store, const QString& value, const QString& key) {
    // Writes in the self-check executable are meant to do nothing; that is not a failure.
    if (disabled()) return SecretStore::WriteResult::ok;
    return store.write(QLatin1String(service), key, value);
}

bool isAvailable(SecretStore& store) { return !disabled() && store.isAvailable(); }

QString message(SecretStore::WriteResult result) {
    switch (result) {
    case SecretStore::WriteResult::ok: return {};
    case SecretStore::WriteResult::unavailable:
        return QStringLiteral("No keyring is available to keep the key: start your desktop's keyring (Secret Service) and try again");
    case SecretStore::WriteResult::failed:
        return QStringLiteral("The keyring refused to save the key: unlock it and try again");
    }
    return {};
}

} // namespace talvoren::Keychain

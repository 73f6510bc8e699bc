#include "platform/linux/LibsecretStore.h"

#include "platform/SystemLibraries.h"
#include "platform/linux/KeyringWatch.h"

// libsecret's headers use "signals" as an identifier, which Qt defines as a keyword.
#undef signals
#include <libsecret/secret.h>
#define signals Q_SIGNALS

namespace talvoren {

namespace {

const SecretSchema* schema() {
    // DONT_MATCH_NAME: items of the same service and account stored by other tools (secret-tool,
    // an earlier install) are found too.
    static const SecretSchema s = {"com.talvoren.app.Secret",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
};

enum class Keyring { open, locked, missing, unknown };

// The default keyring as it is now. After a failed write, a missing one is what a dismissed prompt
// to create it leaves, and a locked one what a dismissed prompt to unlock it leaves: gnome-keyring
// then fails the write with an unknown-object error for the keyring it never created, not with a
// "locked" one.
Keyring defaultKeyring() {
    ErrorHolder e;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e.error);
    if (!service) return Keyring::unknown;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &e.error);
    g_object_unref(service);
    if (!collection) return e.error ? Keyring::unknown : Keyring::missing;
    // A proxy for a path with no object behind it has no properties.
    gchar** properties = g_dbus_proxy_get_cached_property_names(G_DBUS_PROXY(collection));
    const bool exists = properties != nullptr;
    g_strfreev(properties);
    const Keyring state = !exists                                    ? Keyring::missing
                          : secret_collection_get_locked(collection) ? Keyring::locked
                                                                     : Keyring::open;
    g_object_unref(collection);
    return state;
}

// What a write that failed with `error` (none: the store gave no reason) means, once the service
// is known to answer.
SecretStore::WriteResult writeFailure(const GError* error) {
    const Keyring keyring = defaultKeyring();
    if (keyring == Keyring::missing) return SecretStore::WriteResult::notCreated;
    const bool shut = !error || g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
                      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) || keyring == Keyring::locked;
    return shut ? SecretStore::WriteResult::dismissed : SecretStore::WriteResult::failed;
}

} // namespace

bool LibsecretStore::isAvailable() const {
    SystemLibraries::prepare();
    ErrorHolder e;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e.error);
    if (!service) return false;
    g_object_unref(service);
    // A bus without a secret service only fails once something is asked of it.
    gchar* probe =
        secret_password_lookup_sync(schema(), nullptr, &e.error, "service", "com.talvoren.availability-probe",
                                    "account", "probe", nullptr);
    if (probe) secret_password_free(probe);
    return e.error == nullptr;
}

std::optional<QString> LibsecretStore::read(const QString& service, const QString& account) const {
    SystemLibraries::prepare();
    ErrorHolder e;
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &e.error, "service", s.constData(),
                                                "account", a.constData(), nullptr);
    if (!secret) return std::nullopt;
    const QByteArray bytes(secret);
    secret_password_free(secret);
    // Invalid UTF-8 reads as no secret rather than as replacement characters.
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes) return std::nullopt;
    return text;
}

SecretStore::ReadResult LibsecretStore::lookUp(const QString& service, const QString& account) const {
    SystemLibraries::prepare();
    ErrorHolder e;
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &e.error, "service", s.constData(),
                                                "account", a.constData(), nullptr);
    if (secret) {
        const QByteArray bytes(secret);
        secret_password_free(secret);
        QString text = QString::fromUtf8(bytes);
        if (text.toUtf8() != bytes) return {};
        return {text, WriteResult::ok};
    }
    if (e.error) {
        if (!isAvailable()) return {std::nullopt, WriteResult::unavailable};
        const Keyring keyring = defaultKeyring();
        const bool locked = g_error_matches(e.error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
                            g_error_matches(e.error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
                            keyring == Keyring::locked || keyring == Keyring::missing;
        return {std::nullopt, locked ? WriteResult::dismissed : WriteResult::failed};
    }
    // A dismissed unlock gives no error, only nothing: the item is still there, locked. Searching
    // without unlocking finds it and never prompts.
    ErrorHolder search;
    GList* found = secret_password_search_sync(schema(), SECRET_SEARCH_NONE, nullptr, &search.error,
                                               "service", s.constData(), "account", a.constData(), nullptr);
    const bool held = found != nullptr;
    g_list_free_full(found, g_object_unref);
    return {std::nullopt, held ? WriteResult::dismissed : WriteResult::ok};
}

bool LibsecretStore::readsMayAsk() const {
    SystemLibraries::prepare();
    return defaultKeyring() == Keyring::locked;
}

SecretStore::WriteResult LibsecretStore::write(const QString& service, const QString& account,
                                               const QString& secret) {
    SystemLibraries::prepare();
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    {
        ErrorHolder e;
        secret_password_clear_sync(schema(), nullptr, &e.error, "service", s.constData(), "account",
                                   a.constData(), nullptr);
        // Clearing nothing is normal; an error means the service itself did not answer.
        if (e.error) return isAvailable() ? writeFailure(e.error) : WriteResult::unavailable;
    }
    if (secret.isEmpty()) return WriteResult::ok;

    ErrorHolder e;
    const QByteArray value = secret.toUtf8();
    const QByteArray label = QStringLiteral("Talvoren: %1").arg(account).toUtf8();
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                       value.constData(), nullptr, &e.error, "service",
                                                       s.constData(), "account", a.constData(), nullptr);
    if (stored) return WriteResult::ok;
    return isAvailable() ? writeFailure(e.error) : WriteResult::unavailable;
}

void LibsecretStore::whenUnlocked(QObject* context, std::function<void()> unlocked) {
    new KeyringWatch(std::move(unlocked), context);
}

namespace SecretStores {
std::unique_ptr<SecretStore> system() {
    return std::make_unique<LibsecretStore>();
}
} // namespace SecretStores

} // namespace talvoren

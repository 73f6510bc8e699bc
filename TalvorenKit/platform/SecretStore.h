#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace talvoren {

// A store of string secrets, one per (service, account).
//
// Contract: thread-safe; calls may run on any thread. A write can block until the user answers
// the keyring's own prompt, so the app writes off the main thread (Keychain::setLater).
// "Unavailable" means no secret service answers: reads then give no value and writes fail.
// Secrets never fall back to plain-text storage.
class SecretStore {
public:
    // `dismissed`: the keyring had to be created or unlocked and its prompt was dismissed.
    enum class WriteResult { ok, unavailable, failed, dismissed };

    virtual ~SecretStore() = default;

    virtual bool isAvailable() const = 0;
    // The secret, or no value when it is absent or cannot be read.
    virtual std::optional<QString> read(const QString& service, const QString& account) const = 0;
    // Replaces the secret; writing an empty value removes it.
    virtual WriteResult write(const QString& service, const QString& account, const QString& secret) = 0;
};

namespace SecretStores {
// The desktop's Secret Service (libsecret), or a store that reports itself unavailable.
std::unique_ptr<SecretStore> system();
} // namespace SecretStores

} // namespace talvoren

#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace talvoren {

// A store of string secrets, one per (service, account).
//
// Contract: thread-safe; calls may run on any thread. A read or a write can block until the user
// answers the keyring's own prompt, so the app reads and writes a keyring that may ask off the
// main thread (Keychain::readLater, Keychain::setLater).
// "Unavailable" means no secret service answers: reads then give no value and writes fail.
// Secrets never fall back to plain-text storage.
class SecretStore {
public:
    // `dismissed`: the keyring had to be unlocked and its prompt was dismissed; `notCreated`: there
    // was no keyring yet, and the prompt to create one was dismissed.
    enum class WriteResult { ok, unavailable, failed, dismissed, notCreated };

    virtual ~SecretStore() = default;

    virtual bool isAvailable() const = 0;
    // The secret, or no value when it is absent or cannot be read.
    virtual std::optional<QString> read(const QString& service, const QString& account) const = 0;
    // Replaces the secret; writing an empty value removes it.
    virtual WriteResult write(const QString& service, const QString& account, const QString& secret) = 0;

    // A read that also tells why nothing came back: `ok` with no value is an absent secret.
    struct ReadResult {
        std::optional<QString> value;
        WriteResult result = WriteResult::ok;
    };
    virtual ReadResult lookUp(const QString& service, const QString& account) const {
        return {read(service, account), WriteResult::ok};
    }
    // Whether a read may have to wait for the user (a keyring that must be unlocked). It never
    // prompts, but it may be a call to another process (see overTheBus()).
    virtual bool readsMayAsk() const { return false; }
    // Whether every call, even isAvailable() and readsMayAsk(), asks another process that may be
    // slow or busy with a prompt: the app's main thread then makes none.
    virtual bool overTheBus() const { return false; }
    // Calls `unlocked` on the main thread whenever a keyring of the store is unlocked, while
    // `context` lives; the watch itself waits on nobody. Stores without locks never call it.
    virtual void whenUnlocked(QObject* context, std::function<void()> unlocked) {
        (void)context;
        (void)unlocked;
    }
};

namespace SecretStores {
// The desktop's Secret Service (libsecret), or a store that reports itself unavailable.
std::unique_ptr<SecretStore> system();
} // namespace SecretStores

} // namespace talvoren

#pragma once

#include "platform/HttpClient.h"
#include "platform/SecretStore.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;

namespace talvoren {

// What every client of the maker's web service shares: its root address, the overrides tests
// use and the sentence for an unreachable service.
namespace WebService {

// The service's root, without a trailing "/".
QString site();
// The URL of a path under the root ("api/session").
QUrl url(const QString& path);

// The text of the environment variable when it is set, else `fallback`.
QString overridable(const char* variable, const QString& fallback);

// "Couldn't reach Talvoren. Check your connection and try again."
QString unreachable();

// The process's client for the service's small exchanges.
HttpClient& http();

} // namespace WebService

// One secret of the web clients (the session token, the sync code). It lives only in the secret
// store; without one it is kept in memory for this run, and `persistent()` says so for the UI.
// Writes go to the store off the calling thread (a locked keyring prompts during them), the value
// reading back at once.
//
// Thread-safe.
class SecretSlot {
public:
    // `store` is borrowed. `notSaved` runs on the main thread, while `owner` lives, with the
    // sentence for a write the store refused or whose prompt was dismissed.
    SecretSlot(SecretStore& store, const QString& account, QObject* owner = nullptr,
               std::function<void(const QString&)> notSaved = {});

    QString get() const;
    // An empty value removes it.
    void set(const QString& value);
    // False while the value lives only in memory (no secret store, or the store refused it); true
    // while a write is still on its way.
    bool persistent() const;
    // While a keyring that asks is still being read for it: `then` runs on the main thread once it
    // has answered (unless `context` is gone), and this says true. False when get() knows already.
    bool whenRead(QObject* context, std::function<void()> then) const;
    // Whether the keyring refused to give it in this run (a dismissed prompt), so get()'s empty
    // value says nothing about what is stored; refusal() says how.
    bool unreadable() const { return refusal().has_value(); }
    std::optional<SecretStore::WriteResult> refusal() const;

private:
    // Shared with the writes still on their way, which may finish after the slot is gone.
    struct State {
        std::mutex mutex;
        // Bumped by every set(), so only the latest write's outcome counts.
        quint64 generation = 0;
        bool writing = false;
        bool inMemory = false;
        QString memory;
    };

    SecretStore& m_store;
    QString m_account;
    QObject* m_owner;
    std::function<void(const QString&)> m_notSaved;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace talvoren

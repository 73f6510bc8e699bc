#pragma once

#include "platform/HttpClient.h"
#include "platform/SecretStore.h"

#include <QString>
#include <QUrl>

#include <mutex>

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
//
// Thread-safe.
class SecretSlot {
public:
    // `store` is borrowed.
    SecretSlot(SecretStore& store, const QString& account);

    QString get() const;
    // An empty value removes it.
    void set(const QString& value);
    // False while the value lives only in memory (no secret store, or the store refused it).
    bool persistent() const;

private:
    SecretStore& m_store;
    QString m_account;
    mutable std::mutex m_mutex;
    QString m_memory;
    bool m_inMemory = false;
};

} // namespace talvoren

#pragma once

#include "platform/SecretStore.h"

#include <QString>

namespace talvoren {

// Every secret of the application (provider keys, "tavily", "sync-code", "account-session"),
// one per account under the service "com.talvoren.app". To callers a missing secret and an
// unreadable one are the same: the empty string.
namespace Keychain {

inline constexpr const char* service = "com.talvoren.app";

// The process-wide store: the desktop's secret service. Tests pass their own store instead.
SecretStore& systemStore();

QString get(SecretStore& store, const QString& key);
inline QString get(const QString& key) { return get(systemStore(), key); }

// Replaces the secret under `key`; an empty value removes it. A failure is returned, never
// hidden, so that the page that asked can tell the user.
SecretStore::WriteResult set(SecretStore& store, const QString& value, const QString& key);
inline SecretStore::WriteResult set(const QString& value, const QString& key) {
    return set(systemStore(), value, key);
}

bool isAvailable(SecretStore& store);
inline bool isAvailable() { return isAvailable(systemStore()); }

// The user-facing sentence for a failed write; empty for success.
QString message(SecretStore::WriteResult result);

// True in the self-check executable "TalvorenChecks", which must never touch the user's secrets.
bool disabled();

} // namespace Keychain

} // namespace talvoren

/*
 * Keeps secrets by service and account, with one mutex around reads and writes, which may come
 * from different threads.
 */
#include "support/MemorySecretStore.h"

#include "settings/Keychain.h"

namespace talvoren::testing {

MemorySecretStore::~MemorySecretStore() {
    // Must come first: a write still running would use the mutex and map after their destruction.
    Keychain::finishWrites();
    Keychain::forgetReads(*this);
}

std::optional<QString> MemorySecretStore::read(const QString& service, const QString& account) const {
    std::lock_guard lock(m_mutex);
    if (!available) return std::nullopt;
    const auto it = m_items.constFind({service, account});
    if (it == m_items.constEnd()) return std::nullopt;
    return *it;
}

SecretStore::WriteResult MemorySecretStore::write(const QString& service, const QString& account,
                                                  const QString& secret) {
    std::lock_guard lock(m_mutex);
    if (!available) return WriteResult::unavailable;
    // An empty secret just removes the item, so reading it gives nullopt.
    m_items.remove({service, account});
    if (!secret.isEmpty()) m_items.insert({service, account}, secret);
    return WriteResult::ok;
}

} // namespace talvoren::testing

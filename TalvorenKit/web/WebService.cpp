#include "web/WebService.h"

#include "settings/Keychain.h"

namespace talvoren {

namespace WebService {

QString site() {
    return QStringLiteral("https://talvoren.app");
}

QUrl url(const QString& path) {
    return QUrl(site() + QLatin1Char('/') + path);
}

QString overridable(const char* variable, const QString& fallback) {
    return qEnvironmentVariableIsSet(variable) ? qEnvironmentVariable(variable) : fallback;
}

QString unreachable() {
    return QStringLiteral("Couldn't reach Talvoren. Check your connection and try again.");
}

HttpClient& http() {
    static const std::unique_ptr<HttpClient> client = HttpClients::create();
    return *client;
}

} // namespace WebService

SecretSlot::SecretSlot(SecretStore& store, const QString& account) : m_store(store), m_account(account) {}

QString SecretSlot::get() const {
    std::lock_guard lock(m_mutex);
    if (m_inMemory) return m_memory;
    return Keychain::get(m_store, m_account);
}

void SecretSlot::set(const QString& value) {
    std::lock_guard lock(m_mutex);
    const auto result = Keychain::isAvailable(m_store) ? Keychain::set(m_store, value, m_account)
                                                       : SecretStore::WriteResult::unavailable;
    // Never a plain-text file: what the store can't keep lives for this run only.
    m_inMemory = result != SecretStore::WriteResult::ok && !value.isEmpty();
    m_memory = m_inMemory ? value : QString();
}

bool SecretSlot::persistent() const {
    std::lock_guard lock(m_mutex);
    return !m_inMemory && Keychain::isAvailable(m_store);
}

} // namespace talvoren

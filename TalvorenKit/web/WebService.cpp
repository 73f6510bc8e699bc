/*
 * Provides the web service's address helpers and shared HTTP client, and a secret slot that reads
 * back at once while the store is written in the background. set() puts the value in the shared
 * state and, if there is a store, starts the write; its callback then either empties the memory,
 * so get() goes back to the store, or marks the value as kept in memory only. `writing` and
 * `inMemory` are never both true, and the reading methods check them before asking Keychain.
 */
#include "web/WebService.h"

#include "settings/Keychain.h"

#include <QCoreApplication>

namespace talvoren {

namespace WebService {

QString site() {
    return QStringLiteral("https://talvoren.app");
}

QUrl url(const QString& path) {
    return QUrl(site() + QLatin1Char('/') + path);
}

// A variable that is set but empty still wins, giving an empty string rather than `fallback`.
QString overridable(const char* variable, const QString& fallback) {
    return qEnvironmentVariableIsSet(variable) ? qEnvironmentVariable(variable) : fallback;
}

QString unreachable() {
    return QStringLiteral("Couldn't reach Talvoren. Check your connection and try again.");
}

HttpClient& http() {
    // Never destroyed: a sign-in or sync request may still be running off the main thread as the
    // process exits.
    static HttpClient* const client = HttpClients::create().release();
    return *client;
}

} // namespace WebService

SecretSlot::SecretSlot(SecretStore& store, const QString& account, QObject* owner,
                       std::function<void(const QString&)> notSaved)
    : m_store(store), m_account(account), m_owner(owner), m_notSaved(std::move(notSaved)) {}

// The lock is released before the store is read, so a slow read doesn't hold up set() or a write's
// callback.
QString SecretSlot::get() const {
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->writing || m_state->inMemory) return m_state->memory;
    }
    return Keychain::get(m_store, m_account);
}

void SecretSlot::set(const QString& value) {
    const bool available = Keychain::isAvailable(m_store);
    quint64 generation = 0;
    {
        std::lock_guard lock(m_state->mutex);
        // With set("a") as 1 and set("b") as 2, the outcome of "a" arrives with 1 against 2 and is
        // ignored, so "b" stays in memory until its own write ends.
        generation = ++m_state->generation;
        m_state->memory = value;
        m_state->writing = available;
        // Never a plain-text file: what the store can't keep lives for this run only.
        m_state->inMemory = !available && !value.isEmpty();
        if (!available) return;
    }
    QObject* context = m_owner ? m_owner : QCoreApplication::instance();
    // Held weakly, so a write that ends after the slot is gone changes and reports nothing.
    const std::weak_ptr<State> weak = m_state;
    Keychain::setLater(m_store, value, m_account, context,
                       [weak, generation, notSaved = m_notSaved](SecretStore::WriteResult result) {
                           const std::shared_ptr<State> state = weak.lock();
                           if (!state) return;
                           {
                               std::lock_guard lock(state->mutex);
                               // A newer value was set meanwhile; its own write tells.
                               if (state->generation != generation) return;
                               state->writing = false;
                               // A removal the store refused reads as removed for this run too.
                               state->inMemory = result != SecretStore::WriteResult::ok;
                               if (!state->inMemory) state->memory.clear();
                           }
                           // Called with the lock released: std::mutex isn't recursive, so a
                           // handler that calls get() would otherwise deadlock.
                           if (result != SecretStore::WriteResult::ok && notSaved)
                               notSaved(Keychain::message(result));
                       });
}

bool SecretSlot::whenRead(QObject* context, std::function<void()> then) const {
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->writing || m_state->inMemory) return false;
    }
    if (!Keychain::readsLater(m_store, m_account)) return false;
    Keychain::readLater(m_store, m_account, context,
                        [then = std::move(then)](const Keychain::ReadResult&) { then(); });
    return true;
}

std::optional<SecretStore::WriteResult> SecretSlot::refusal() const {
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->writing || m_state->inMemory) return std::nullopt;
    }
    const auto known = Keychain::known(m_store, m_account);
    if (known && (known->result == SecretStore::WriteResult::dismissed ||
                  known->result == SecretStore::WriteResult::failed))
        return known->result;
    return std::nullopt;
}

// A pending write counts as persistent before its outcome is known; if the store then refuses, the
// answer turns to false.
bool SecretSlot::persistent() const {
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->writing) return true;
        if (m_state->inMemory) return false;
    }
    return Keychain::isAvailable(m_store);
}

} // namespace talvoren

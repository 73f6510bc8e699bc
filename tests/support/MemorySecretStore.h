#pragma once

#include "platform/SecretStore.h"

#include <QMap>
#include <QPair>

#include <mutex>

namespace talvoren::testing {

// Secrets in memory; `available` false makes it behave like a desktop with no keyring.
class MemorySecretStore final : public SecretStore {
public:
    bool available = true;

    // The app's writes run on the keyring's own thread: none may outlive the store.
    ~MemorySecretStore() override;

    bool isAvailable() const override { return available; }
    std::optional<QString> read(const QString& service, const QString& account) const override;
    WriteResult write(const QString& service, const QString& account, const QString& secret) override;

private:
    mutable std::mutex m_mutex;
    QMap<QPair<QString, QString>, QString> m_items;
};

} // namespace talvoren::testing

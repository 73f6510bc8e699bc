#pragma once

#include "platform/SecretStore.h"

namespace talvoren {

// Secrets in the freedesktop Secret Service through libsecret, with the attributes
// "service" and "account".
class LibsecretStore final : public SecretStore {
public:
    bool isAvailable() const override;
    std::optional<QString> read(const QString& service, const QString& account) const override;
    WriteResult write(const QString& service, const QString& account, const QString& secret) override;
    ReadResult lookUp(const QString& service, const QString& account) const override;
    bool readsMayAsk() const override;
    bool overTheBus() const override { return true; }
    void whenUnlocked(QObject* context, std::function<void()> unlocked) override;
};

} // namespace talvoren

#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace talvoren {

// Hears the Secret Service say that one of its collections was unlocked: the daemon announces a
// collection's new Locked property on the session bus. Nothing is asked of the daemon to hear it,
// so the main thread never waits on a keyring that may be busy with a prompt.
class KeyringWatch final : public QObject {
    Q_OBJECT
public:
    KeyringWatch(std::function<void()> unlocked, QObject* parent);

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

private:
    std::function<void()> m_unlocked;
};

} // namespace talvoren

#include "platform/linux/KeyringWatch.h"

#include <QDBusConnection>

namespace talvoren {

KeyringWatch::KeyringWatch(std::function<void()> unlocked, QObject* parent)
    : QObject(parent), m_unlocked(std::move(unlocked)) {
    // Any sender and path: naming the service would have the bus asked for its owner first, a
    // round trip on the caller's thread. The interface and the property tell the keyring's own.
    QDBusConnection::sessionBus().connect(QString(), QString(),
                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                          QStringLiteral("PropertiesChanged"), this,
                                          SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

void KeyringWatch::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                     const QStringList&) {
    if (interface != QLatin1String("org.freedesktop.Secret.Collection")) return;
    const auto locked = changed.constFind(QStringLiteral("Locked"));
    if (locked == changed.constEnd() || locked->toBool()) return;
    if (m_unlocked) m_unlocked();
}

} // namespace talvoren

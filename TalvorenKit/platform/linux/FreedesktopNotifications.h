#pragma once

#include "platform/UserNotifications.h"

#include <QDBusConnection>
#include <QHash>
#include <QSet>

namespace talvoren {

// org.freedesktop.Notifications over D-Bus: Notify with a "default" action, ActionInvoked for
// clicks. Only clicks on notifications this object posted are routed.
class FreedesktopNotifications final : public UserNotifications {
    Q_OBJECT
public:
    explicit FreedesktopNotifications(const QDBusConnection& bus, QObject* parent = nullptr);

    void post(const QString& identifier, const QString& title, const QString& body,
              const QVariantMap& userInfo) override;
    void postThen(const QString& identifier, const QString& title, const QString& body,
                  std::function<void()> sent) override;

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);
    void closed(uint id, uint reason);

private:
    void send(const QString& identifier, const QString& title, const QString& body,
              const QVariantMap& userInfo, std::function<void()> sent = {});

    QDBusConnection m_bus;
    QHash<uint, QVariantMap> m_posted;   // server id → user info
    QHash<QString, uint> m_byIdentifier; // our identifier → server id, for replacing
    // Clicks can overtake the answer to Notify: held until the answer says whose they are.
    int m_awaiting = 0;
    QSet<uint> m_early;
};

} // namespace talvoren

#pragma once

#include "platform/DesktopAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace talvoren {

// org.freedesktop.portal.Settings: ReadOne (Read on older portals) at construction, then
// SettingChanged for "org.freedesktop.appearance" "color-scheme" (0 none, 1 dark, 2 light).
class PortalAppearance final : public DesktopAppearance {
    Q_OBJECT
public:
    explicit PortalAppearance(const QDBusConnection& bus, QObject* parent = nullptr);

    Scheme colorScheme() const override { return m_scheme; }

    // The portal's number as a scheme; anything unknown is no preference.
    static Scheme fromPortal(const QVariant& value);

private Q_SLOTS:
    void settingChanged(const QDBusMessage& message);

private:
    void read();
    void set(Scheme scheme);

    QDBusConnection m_bus;
    Scheme m_scheme = Scheme::noPreference;
};

} // namespace talvoren

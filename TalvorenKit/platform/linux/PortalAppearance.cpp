#include "platform/linux/PortalAppearance.h"

#include "platform/linux/BusCalls.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace talvoren {

namespace {
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString group = QStringLiteral("org.freedesktop.appearance");
const QString key = QStringLiteral("color-scheme");

// Portals wrap the value in one or two variants, depending on the method and the version.
QVariant unwrap(QVariant value) {
    for (int i = 0;
         i < 3 && value.canConvert<QDBusVariant>() && value.typeId() == qMetaTypeId<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value;
}
} // namespace

PortalAppearance::PortalAppearance(const QDBusConnection& bus, QObject* parent)
    : DesktopAppearance(parent), m_bus(bus) {
    // The whole message, so the variant arrives however the portal wraps it.
    m_bus.connect(service, path, interface, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QDBusMessage)));
    read();
}

DesktopAppearance::Scheme PortalAppearance::fromPortal(const QVariant& value) {
    bool ok = false;
    const uint number = unwrap(value).toUInt(&ok);
    if (!ok) return Scheme::noPreference;
    if (number == 1) return Scheme::dark;
    if (number == 2) return Scheme::light;
    return Scheme::noPreference;
}

void PortalAppearance::read() {
    if (!m_bus.isConnected()) return;
    for (const char* method : {"ReadOne", "Read"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QLatin1String(method));
        call << group << key;
        // A short wait, once, at launch: the portal answers at once when it runs, and its absence
        // is reported at once by the bus. One still starting answers later, without holding the
        // window's first paint.
        const QDBusMessage reply = BusCalls::call(m_bus, call, 200);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            set(fromPortal(reply.arguments().constFirst()));
            return;
        }
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
            auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
            connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
                pending->deleteLater();
                const QDBusMessage late = pending->reply();
                if (late.type() == QDBusMessage::ReplyMessage && !late.arguments().isEmpty())
                    set(fromPortal(late.arguments().constFirst()));
            });
            return;
        }
    }
}

void PortalAppearance::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() < 3 || args.at(0).toString() != group || args.at(1).toString() != key) return;
    set(fromPortal(args.at(2)));
}

void PortalAppearance::set(Scheme scheme) {
    if (scheme == m_scheme) return;
    m_scheme = scheme;
    Q_EMIT colorSchemeChanged();
}

DesktopAppearance& DesktopAppearance::system() {
    static auto* instance = new PortalAppearance(QDBusConnection::sessionBus());
    return *instance;
}

} // namespace talvoren

#include "platform/linux/AccessibilityBus.h"

#include "platform/linux/BusCalls.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMutex>

namespace talvoren::AccessibilityBus {

namespace {

const QString connectionName = QStringLiteral("talvoren-accessibility-probe");

QString busAddress(int timeoutMs) {
    const QString forced = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!forced.isEmpty()) return forced;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) return {};
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // Asking must not launch the bus: the answer is whether it runs now.
    call.setAutoStartService(false);
    const QDBusMessage reply = BusCalls::call(session, call, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().toString();
}

} // namespace

namespace {

// One connection is kept while the bus keeps its address, so a check costs one round trip.
// Called with the lock held.
bool connectLocked(int timeoutMs) {
    static QString connectedAddress;
    const QString address = busAddress(timeoutMs);
    if (address.isEmpty()) return false;
    if (connectedAddress != address || !QDBusConnection(connectionName).isConnected()) {
        QDBusConnection::disconnectFromBus(connectionName);
        connectedAddress.clear();
        if (!QDBusConnection::connectToBus(address, connectionName).isConnected()) {
            QDBusConnection::disconnectFromBus(connectionName);
            return false;
        }
        connectedAddress = address;
    }
    return true;
}

QMutex& connectionMutex() {
    static QMutex mutex;
    return mutex;
}

} // namespace

bool answers(int timeoutMs) {
    QMutexLocker lock(&connectionMutex());
    if (!connectLocked(timeoutMs)) return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    return BusCalls::call(QDBusConnection(connectionName), call, timeoutMs).type() ==
           QDBusMessage::ReplyMessage;
}

Peer askPeer(const QByteArray& busName, int timeoutMs) {
    if (busName.isEmpty()) return Peer::answers;
    QMutexLocker lock(&connectionMutex());
    if (!connectLocked(timeoutMs)) return Peer::silent;
    // Every D-Bus peer answers Ping itself, without the toolkit's help.
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromUtf8(busName), QStringLiteral("/"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    const QDBusMessage reply = BusCalls::call(QDBusConnection(connectionName), call, timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return Peer::answers;
    // The bus itself says so at once for a unique name nobody holds.
    const QString error = reply.errorName();
    if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return Peer::gone;
    return Peer::silent;
}

namespace {

QDBusMessage statusCall(const QString& method) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), method);
    call.setAutoStartService(false);
    return call;
}

} // namespace

bool enable() {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) return false;
    QDBusMessage call = statusCall(QStringLiteral("Set"));
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
         << QVariant::fromValue(QDBusVariant(true));
    // Not waited for: the answer tells the caller nothing it uses, and on a busy desktop the bus's
    // launcher gives it late, which a take would sit out.
    return session.send(call);
}

std::optional<bool> isEnabled(int timeoutMs) {
    const std::optional<QVariant> enabled = BusCalls::property(
        QDBusConnection::sessionBus(), QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"), timeoutMs, false);
    if (!enabled) return std::nullopt;
    return enabled->toBool();
}

} // namespace talvoren::AccessibilityBus

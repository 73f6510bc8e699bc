#include "platform/linux/BusCalls.h"

#include <QDBusPendingCall>
#include <QDBusVariant>

namespace talvoren::BusCalls {

namespace {

const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");

QDBusMessage askBus(const QDBusConnection& bus, const QString& method, const QString& name, int timeoutMs) {
    QDBusMessage message = QDBusMessage::createMethodCall(busService, busPath, busService, method);
    message << name;
    return call(bus, message, timeoutMs);
}

} // namespace

QDBusMessage call(const QDBusConnection& bus, const QDBusMessage& message, int timeoutMs) {
    // Checked here: the toolkit records a call on a closed connection in the shared error too.
    if (!bus.isConnected())
        return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
                                        QStringLiteral("Not connected to the bus"));
    QDBusPendingCall pending = bus.asyncCall(message, timeoutMs);
    pending.waitForFinished();
    return pending.reply();
}

std::optional<QVariant> property(const QDBusConnection& bus, const QString& service, const QString& path,
                                 const QString& interface, const QString& name, int timeoutMs,
                                 bool autoStart) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    get.setAutoStartService(autoStart);
    const QDBusMessage reply = call(bus, get, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

std::optional<bool> nameHasOwner(const QDBusConnection& bus, const QString& name, int timeoutMs) {
    const QDBusMessage reply = askBus(bus, QStringLiteral("NameHasOwner"), name, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().constFirst().toBool();
}

std::optional<bool> activatable(const QDBusConnection& bus, const QString& name, int timeoutMs) {
    const QDBusMessage message = QDBusMessage::createMethodCall(busService, busPath, busService,
                                                                QStringLiteral("ListActivatableNames"));
    const QDBusMessage reply = call(bus, message, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().constFirst().toStringList().contains(name);
}

} // namespace talvoren::BusCalls

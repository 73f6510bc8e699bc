/*
 * Sends D-Bus method calls and blocks the calling thread until each is answered or times out. The
 * queries build a message, pass it through call() and turn an error or an empty reply into
 * nullopt, so that callers can tell "no" from "no answer".
 */
#include "platform/linux/BusCalls.h"

#include <QDBusPendingCall>
#include <QDBusVariant>

namespace talvoren::BusCalls {

namespace {

const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");

} // namespace

QDBusMessage call(const QDBusConnection& bus, const QDBusMessage& message, int timeoutMs) {
    // A closed connection gives no pending call to wait on: answered here as the bus would.
    if (!bus.isConnected())
        return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
                                        QStringLiteral("Not connected to the bus"));
    // The wait has to come before reply(), which gives an invalid message while the call is
    // unfinished.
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
    // Must be set before sending: with false, a service that is not running gives an error reply,
    // hence nullopt, instead of being launched.
    get.setAutoStartService(autoStart);
    const QDBusMessage reply = call(bus, get, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    // A first argument of another type would give an optional holding an invalid QVariant, not
    // nullopt.
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

std::optional<bool> nameHasOwner(const QDBusConnection& bus, const QString& name, int timeoutMs) {
    QDBusMessage ask =
        QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("NameHasOwner"));
    ask << name;
    const QDBusMessage reply = call(bus, ask, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    // False means the bus answered that nobody owns the name.
    return reply.arguments().constFirst().toBool();
}

std::optional<bool> activatable(const QDBusConnection& bus, const QString& name, int timeoutMs) {
    const QDBusMessage message = QDBusMessage::createMethodCall(busService, busPath, busService,
                                                                QStringLiteral("ListActivatableNames"));
    const QDBusMessage reply = call(bus, message, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    // Compares exactly, case included; a listed name need not be running now.
    return reply.arguments().constFirst().toStringList().contains(name);
}

} // namespace talvoren::BusCalls

#include "platform/linux/AccessibilityBus.h"

#include <QAtomicInteger>
#include <QDBusConnection>
#include <QDBusMessage>

namespace talvoren::AccessibilityBus {

namespace {

QString busAddress(int timeoutMs) {
    const QString forced = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!forced.isEmpty()) return forced;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) return {};
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // Asking must not launch the bus: the answer is whether it runs now.
    call.setAutoStartService(false);
    const QDBusMessage reply = session.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().toString();
}

} // namespace

bool answers(int timeoutMs) {
    const QString address = busAddress(timeoutMs);
    if (address.isEmpty()) return false;
    static QAtomicInteger<int> serial;
    const QString name = QStringLiteral("talvoren-a11y-probe-%1").arg(serial.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        if (bus.isConnected()) {
            const QDBusMessage call =
                QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
            ok = bus.call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return ok;
}

} // namespace talvoren::AccessibilityBus

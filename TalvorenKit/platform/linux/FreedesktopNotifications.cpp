/*
 * Shows desktop notifications over D-Bus and turns clicks on them into activated() with the user
 * info they were posted with. post() and postThen() queue send() onto this object's thread, where
 * the replies and the server's signals are handled too, so the maps need no lock. The reply to
 * Notify brings the server's id, which ties later clicks and closings to a post. postBeforeExit()
 * stands apart: it makes one blocking call and records nothing.
 */
#include "platform/linux/FreedesktopNotifications.h"

#include "platform/linux/BusCalls.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QThread>

namespace talvoren {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

FreedesktopNotifications::FreedesktopNotifications(const QDBusConnection& bus, QObject* parent)
    : UserNotifications(parent), m_bus(bus) {
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(closed(uint, uint)));
}

void FreedesktopNotifications::post(const QString& identifier, const QString& title, const QString& body,
                                    const QVariantMap& userInfo) {
    // Background work posts too; the call and its reply belong to this object's thread.
    QMetaObject::invokeMethod(
        this, [=, this] { send(identifier, title, body, userInfo); }, Qt::QueuedConnection);
}

void FreedesktopNotifications::postThen(const QString& identifier, const QString& title, const QString& body,
                                        std::function<void()> sent) {
    // `sent` runs on this object's thread once the attempt is over, whether the server accepted
    // the notification, refused it or there was no bus at all. It does not mean that anything was
    // shown.
    QMetaObject::invokeMethod(
        this, [=, this] { send(identifier, title, body, {}, sent); }, Qt::QueuedConnection);
}

void FreedesktopNotifications::send(const QString& identifier, const QString& title, const QString& body,
                                    const QVariantMap& userInfo, std::function<void()> sent) {
    if (!m_bus.isConnected()) {
        if (sent) sent();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // The id of an earlier notification with the same identifier makes the server replace it; 0
    // asks for a new one. Actions come as pairs of key and label, and -1 leaves the expiry to the
    // server.
    call << QStringLiteral("Talvoren") << m_byIdentifier.value(identifier, 0u) << QString() << title << body
         << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << QVariantMap() << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    ++m_awaiting;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [=, this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        // No service, or one that refused: nothing was shown and nothing is reported.
        if (!reply.isError()) {
            const uint id = reply.value();
            m_posted.insert(id, userInfo);
            m_byIdentifier.insert(identifier, id);
            // The click came before this reply, so it is reported now that its user info is known.
            if (m_early.remove(id)) Q_EMIT activated(userInfo);
        }
        // With no reply outstanding, the ids left over cannot belong to a post of ours.
        if (--m_awaiting == 0) m_early.clear();
        if (sent) sent();
    });
}

void FreedesktopNotifications::actionInvoked(uint id, const QString& action) {
    Q_UNUSED(action);
    const auto it = m_posted.constFind(id);
    if (it == m_posted.constEnd()) {
        // While a reply is awaited, an unknown id may be its notification; otherwise it is another
        // program's and the click is dropped.
        if (m_awaiting > 0) m_early.insert(id);
        return;
    }
    Q_EMIT activated(it.value());
}

void FreedesktopNotifications::closed(uint id, uint reason) {
    Q_UNUSED(reason);
    m_posted.remove(id);
    // Forgets the identifier as well, so the next post under it starts a new notification instead
    // of naming a closed one.
    for (auto it = m_byIdentifier.begin(); it != m_byIdentifier.end();)
        it = it.value() == id ? m_byIdentifier.erase(it) : std::next(it);
}

// Waits for the server's answer instead of queueing, as no event loop may run again before the
// process ends. It offers no actions, since nobody would be left to handle a click.
bool UserNotifications::postBeforeExit(const QString& title, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call << QStringLiteral("Talvoren") << 0u << QString() << title << body << QStringList() << QVariantMap()
         << int(-1);
    return BusCalls::call(bus, call, 3000).type() == QDBusMessage::ReplyMessage;
}

UserNotifications& UserNotifications::system() {
    // Made once, on the first caller's thread, and never deleted. moveToThread() has to be called
    // from the thread the object lives on, which holds here because the same caller has just made
    // it.
    static auto* notifications = [] {
        auto* made = new FreedesktopNotifications(QDBusConnection::sessionBus());
        // Whoever asks first may be a worker without an event loop; the calls, their replies and
        // the clicks are served on the main thread.
        if (QCoreApplication* app = QCoreApplication::instance(); app && made->thread() != app->thread())
            made->moveToThread(app->thread());
        return made;
    }();
    return *notifications;
}

} // namespace talvoren

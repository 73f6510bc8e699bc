/*
 * Records notifications on one thread while the test reads them from another. The constructor
 * starts the thread, moves the service to it, exports it and then claims the bus name; the
 * destructor undoes this in reverse. Notify appends under the mutex, calls() copies the list under
 * the same mutex, and waitForCalls() keeps taking such copies while it turns the caller's event
 * loop.
 */
#include "NotificationRecorder.h"

#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QUuid>

#include <gtest/gtest.h>

namespace talvoren::testing {

class NotificationRecorder::Service : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    mutable std::mutex mutex;
    QList<Call> calls;
    uint next = 1;

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        Q_UNUSED(icon);
        Q_UNUSED(hints);
        Q_UNUSED(timeout);
        std::lock_guard lock(mutex);
        // A replacement keeps its id and leaves the counter alone: two new notifications get 1 and
        // 2, one replacing 1 answers 1, and the next new one gets 3. Counting starts at 1 because
        // 0 means nothing is replaced.
        const uint id = replacesId != 0 ? replacesId : next++;
        calls << Call{appName, replacesId, summary, body, actions, id};
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void CloseNotification(uint) {}
};

NotificationRecorder::NotificationRecorder() : m_service(std::make_unique<Service>()) {
    m_thread.setObjectName(QStringLiteral("notification recorder"));
    m_thread.start();
    // Moved before it is registered, so calls run on the recorder's thread and are answered even
    // while the test thread blocks.
    m_service->moveToThread(&m_thread);
    // connectToBus hands back an existing connection of the same name, so a fresh name keeps this
    // one separate.
    m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                          QStringLiteral("notifications-") + QUuid::createUuid().toString());
    if (!m_bus.isConnected()) {
        ADD_FAILURE() << "no session bus: run the tests inside scripts/with-services";
        return;
    }
    m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), m_service.get(),
                         QDBusConnection::ExportAllSlots);
    // Test binaries running side by side take turns with the one well-known name.
    const QDeadlineTimer deadline(scaled(30000));
    while (!deadline.hasExpired()) {
        const auto reply = m_bus.interface()->registerService(QStringLiteral("org.freedesktop.Notifications"),
                                                              QDBusConnectionInterface::DontQueueService,
                                                              QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_serving = true;
            return;
        }
        QThread::msleep(20);
    }
    ADD_FAILURE() << "org.freedesktop.Notifications stayed taken";
}

NotificationRecorder::~NotificationRecorder() {
    if (m_serving) m_bus.interface()->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    const QString name = m_bus.name();
    // Our copy is dropped first, since the connection stays open while a copy of it remains.
    m_bus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name);
    // With the thread finished, no slot can be running when m_service is deleted.
    m_thread.quit();
    m_thread.wait();
}

QList<NotificationRecorder::Call> NotificationRecorder::calls() const {
    std::lock_guard lock(m_service->mutex);
    return m_service->calls;
}

bool NotificationRecorder::waitForCalls(qsizetype count, std::chrono::milliseconds deadline) const {
    const QDeadlineTimer timer(deadline * deadlineScale());
    // The count is checked before the timer, so calls that came in during the last turn still
    // count.
    while (calls().size() < count) {
        if (timer.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void NotificationRecorder::click(uint id) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    m_bus.send(signal);
}

} // namespace talvoren::testing

#include "NotificationRecorder.moc"

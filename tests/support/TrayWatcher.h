#pragma once

#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <thread>

namespace talvoren::testing {

// The panel's side of the tray protocol, as a desktop's panel runs it: the app registers its
// icon here once it is up. Served on a thread of its own, as a panel is a program of its own: the
// test's thread may meanwhile wait on the app, which may be asking the watcher.
class TrayWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool serving = false;

    TrayWatcher() {
        m_thread.setObjectName(QStringLiteral("Tray watcher"));
        m_thread.start();
        moveToThread(&m_thread);
        // Exported from its own thread, where the bus makes its helpers and delivers its calls.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // A connection of its own, as a panel's: the toolkit keeps one shared error per
                // connection, which two threads waiting on the shared one at once would free twice.
                QDBusConnection bus =
                    QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connection);
                serving = bus.isConnected() &&
                          bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                             QDBusConnection::ExportAllSlots |
                                                 QDBusConnection::ExportAllProperties |
                                                 QDBusConnection::ExportAllSignals) &&
                          bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
            },
            Qt::BlockingQueuedConnection);
    }
    ~TrayWatcher() override {
        QMetaObject::invokeMethod(
            this,
            [this] {
                QDBusConnection bus(m_connection);
                bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
                bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
                bus = QDBusConnection(QString());
                QDBusConnection::disconnectFromBus(m_connection);
                // Back to the thread that ends it, with the helpers gone.
                moveToThread(m_owner);
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    // The items registered so far, "service/path" or "service".
    QStringList registered() const {
        QMutexLocker lock(&m_mutex);
        return m_registered;
    }
    // Tells the bus its panel's host has registered, as a panel does once it is up; from its own
    // thread, where the bus relays its signals.
    void announceHost() {
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT StatusNotifierHostRegistered(); }, Qt::BlockingQueuedConnection);
    }
    // How late it answers whether it shows icons, as a panel still starting at login or one
    // swapped out on a busy machine does.
    void setLatency(int ms) { m_latencyMs = ms; }

    bool hostRegistered() const {
        // The latency of the peer, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(m_latencyMs.load()));
        return true;
    }
    int protocolVersion() const { return 0; }
    QStringList items() const { return registered(); }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) {
        {
            QMutexLocker lock(&m_mutex);
            m_registered << service;
        }
        Q_EMIT StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QThread* const m_owner = QThread::currentThread();
    const QString m_connection = QStringLiteral("tray-watcher-") + QUuid::createUuid().toString(QUuid::Id128);
    QThread m_thread;
    mutable QMutex m_mutex;
    QStringList m_registered;
    std::atomic<int> m_latencyMs{0};
};

} // namespace talvoren::testing

#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <thread>

namespace talvoren::testing {

// The panel's side of the tray protocol, as a desktop's panel runs it: the app registers its
// icon here once it is up.
class TrayWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool serving = false;
    QStringList registered;
    // How late it answers whether it shows icons, as a panel still starting at login or one
    // swapped out on a busy machine does.
    int latencyMs = 0;

    TrayWatcher() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        serving = bus.isConnected() &&
                  bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                         QDBusConnection::ExportAllSignals) &&
                  bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~TrayWatcher() override {
        QDBusConnection::sessionBus().unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        QDBusConnection::sessionBus().unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }
    bool hostRegistered() const {
        // The latency of the peer, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(latencyMs));
        return true;
    }
    int protocolVersion() const { return 0; }
    QStringList items() const { return registered; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) {
        registered << service;
        Q_EMIT StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();
};

} // namespace talvoren::testing

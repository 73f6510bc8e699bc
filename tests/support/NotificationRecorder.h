#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <mutex>

namespace talvoren::testing {

// The desktop's notification service as a test stands it up: it owns
// org.freedesktop.Notifications on the private session bus, on a thread and connection of its
// own, records every Notify call and clicks notifications on request.
class NotificationRecorder {
public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        uint id = 0; // the id it answered
    };

    // Fails the test (and owns nothing) when the name cannot be had within the deadline.
    NotificationRecorder();
    ~NotificationRecorder();
    bool isServing() const { return m_serving; }

    QList<Call> calls() const;
    // Waits (turning the caller's event loop) until `count` calls have arrived.
    bool waitForCalls(qsizetype count, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
    // Emits ActionInvoked(id, "default"), as the desktop does when the user clicks.
    void click(uint id);

    class Service;

private:
    QThread m_thread;
    QDBusConnection m_bus{QString()};
    std::unique_ptr<Service> m_service;
    bool m_serving = false;
};

} // namespace talvoren::testing

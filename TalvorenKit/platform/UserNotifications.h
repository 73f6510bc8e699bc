#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace talvoren {

// Notifications of the desktop, with clicks routed back to the app.
//
// Contract: lives on the main thread. post() may be called from any thread and returns at once;
// the notification is shown when the desktop's notification service is reachable, else dropped
// without a report (as when the user has not allowed notifications). A click on a posted
// notification emits `activated` on the main thread with the user info it was posted with.
class UserNotifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~UserNotifications() override = default;

    // A notification with the same identifier replaces the earlier one.
    virtual void post(const QString& identifier, const QString& title, const QString& body,
                      const QVariantMap& userInfo) = 0;
    // The same, then `sent` on the main thread once the desktop has taken it (or could not): for
    // what is said as the app quits.
    virtual void postThen(const QString& identifier, const QString& title, const QString& body,
                          std::function<void()> sent) {
        post(identifier, title, body, {});
        if (sent) sent();
    }

    // The desktop's notifications on the session bus; created on first use on the main thread.
    static UserNotifications& system();
    // For a process about to end: shows a notification of the desktop at once, waiting briefly for
    // its service to take it. False when none did.
    static bool postBeforeExit(const QString& title, const QString& body);

Q_SIGNALS:
    void activated(const QVariantMap& userInfo);
};

} // namespace talvoren

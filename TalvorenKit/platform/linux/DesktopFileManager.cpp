/*
 * Shows a file in the desktop's file manager by a call on the session bus, and opens the folder
 * around it when there is no bus or the call fails. The answer arrives later through a watcher, so
 * showItem returns before it is known which of the two happened.
 */
#include "platform/linux/DesktopFileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace talvoren {

void DesktopFileManager::showItem(const QString& filePath) {
    const QString folder = QFileInfo(filePath).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The service takes a list of URIs, not paths, hence the conversion to a file URL.
    call << QStringList{QUrl::fromLocalFile(filePath).toString()} << QString();
    // The service is usually started on demand, so ask without waiting and fall back on error.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The folder is captured by value because showItem has returned by then. The watcher has no
    // parent, so it deletes itself here, after its error has been looked at.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [this, watcher, folder] {
        if (watcher->isError()) openFolder(folder);
        watcher->deleteLater();
    });
}

void DesktopFileManager::openFolder(const QString& folderPath) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folderPath));
}

namespace FileManagers {
FileManager& system() {
    static DesktopFileManager manager;
    return manager;
}
} // namespace FileManagers

} // namespace talvoren

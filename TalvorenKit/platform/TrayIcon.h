#pragma once

#include "platform/TrayHost.h"

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>

#include <optional>

class QMenu;

namespace talvoren {

// The app's icon in the desktop's tray, with its menu. Main thread; nothing it does waits on the
// panel.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setToolTip(const QString& text) = 0;
    // Shown by the panel itself where it can (the StatusNotifier kind exports it), else on a click.
    virtual void setMenu(QMenu* menu) = 0;
    virtual void show() = 0;

Q_SIGNALS:
    // A click for the menu that the panel leaves to the app: the menu goes at `where` (screen
    // coordinates), or at the pointer when the panel names no place.
    void menuRequested(std::optional<QPoint> where);
};

namespace TrayIcons {
// A StatusNotifier item of the program's own (served on the session bus, registered with the
// panel without waiting for its answer), or the toolkit's XEmbed icon, which needs the toolkit's
// kind settled as XEmbed first (TrayHost::settleIconKind).
TrayIcon* make(TrayHost::Kind kind, QObject* parent);
} // namespace TrayIcons

} // namespace talvoren

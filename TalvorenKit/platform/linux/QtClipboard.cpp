#include "platform/linux/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

namespace talvoren {

bool QtClipboard::isAvailable() const {
    // QGuiApplication::clipboard() asserts outside a GUI application and is not thread-safe.
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

std::optional<QString> QtClipboard::text() const {
    if (!isAvailable()) return std::nullopt;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) return std::nullopt;
    return data->text();
}

namespace Clipboards {
Clipboard& system() {
    static QtClipboard clipboard;
    return clipboard;
}
} // namespace Clipboards

} // namespace talvoren

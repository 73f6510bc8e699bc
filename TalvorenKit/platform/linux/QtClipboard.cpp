#include "platform/linux/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

namespace talvoren {

namespace {

// KDE's Klipper and the clipboard managers that follow it skip entries carrying this format.
const QString transientFormat = QStringLiteral("x-kde-passwordManagerHint");

std::optional<QString> plainText(QClipboard::Mode mode) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
    if (!data || !data->hasText()) return std::nullopt;
    return data->text();
}

} // namespace

bool QtClipboard::isAvailable() const {
    // QGuiApplication::clipboard() asserts outside a GUI application and is not thread-safe.
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

void QtClipboard::watch() const {
    if (m_watching) return;
    m_watching = true;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, QGuiApplication::clipboard(),
                     [this](QClipboard::Mode mode) {
                         if (mode == QClipboard::Clipboard) ++m_changes;
                     });
}

std::optional<QString> QtClipboard::text() const {
    if (!isAvailable()) return std::nullopt;
    return plainText(QClipboard::Clipboard);
}

std::optional<QString> QtClipboard::selectionText() const {
    if (!isAvailable() || !QGuiApplication::clipboard()->supportsSelection()) return std::nullopt;
    return plainText(QClipboard::Selection);
}

ClipboardSnapshot QtClipboard::snapshot() const {
    ClipboardSnapshot snapshot;
    if (!isAvailable()) return snapshot;
    watch();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data) return snapshot;
    for (const QString& format : data->formats()) {
        // Qt's in-process image format is rebuilt from the image formats it comes with.
        if (format == QLatin1String("application/x-qt-image")) continue;
        const QByteArray bytes = data->data(format);
        if (bytes.isNull()) continue;
        snapshot.formats.append({format, bytes});
    }
    return snapshot;
}

void QtClipboard::restore(const ClipboardSnapshot& snapshot) {
    if (!isAvailable()) return;
    watch();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (snapshot.isEmpty()) {
        clipboard->clear(QClipboard::Clipboard);
        return;
    }
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : snapshot.formats)
        data->setData(format, bytes);
    clipboard->setMimeData(data, QClipboard::Clipboard);
}

void QtClipboard::writeText(const QString& text, bool transient) {
    if (!isAvailable()) return;
    watch();
    auto* data = new QMimeData;
    data->setText(text);
    if (transient) data->setData(transientFormat, QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

qint64 QtClipboard::changeCount() const {
    if (!isAvailable()) return m_changes;
    watch();
    return m_changes;
}

namespace Clipboards {
Clipboard& system() {
    static QtClipboard clipboard;
    return clipboard;
}
} // namespace Clipboards

} // namespace talvoren

#include "platform/linux/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

namespace talvoren {

namespace {

// KDE's Klipper and the clipboard managers that follow it skip entries carrying this format.
const QString transientFormat = QStringLiteral("x-kde-passwordManagerHint");

// Set while this process reads the clipboard itself: only other programs' reads are requests.
int ownReads = 0;

struct OwnRead {
    OwnRead() { ++ownReads; }
    ~OwnRead() { --ownReads; }
    OwnRead(const OwnRead&) = delete;
    OwnRead& operator=(const OwnRead&) = delete;
};

// Text we offer, which counts every time its bytes are fetched: Qt fetches them to answer
// another program's request, and not for a request that only lists the formats.
class CountedText final : public QMimeData {
public:
    explicit CountedText(qint64& requests) : m_requests(requests) {}

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        if (ownReads == 0) ++m_requests;
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    qint64& m_requests;
};

std::optional<QString> plainText(QClipboard::Mode mode) {
    const OwnRead own;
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
                         if (mode == QClipboard::Selection) ++m_selectionChanges;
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

namespace {

ClipboardSnapshot snapshotOf(QClipboard::Mode mode) {
    const OwnRead own;
    ClipboardSnapshot snapshot;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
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

void restoreTo(QClipboard::Mode mode, const ClipboardSnapshot& snapshot) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (snapshot.isEmpty()) {
        clipboard->clear(mode);
        return;
    }
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : snapshot.formats)
        data->setData(format, bytes);
    clipboard->setMimeData(data, mode);
}

} // namespace

ClipboardSnapshot QtClipboard::snapshot() const {
    if (!isAvailable()) return {};
    watch();
    return snapshotOf(QClipboard::Clipboard);
}

void QtClipboard::restore(const ClipboardSnapshot& snapshot) {
    if (!isAvailable()) return;
    watch();
    restoreTo(QClipboard::Clipboard, snapshot);
}

void QtClipboard::writeText(const QString& text, bool transient) {
    if (!isAvailable()) return;
    watch();
    auto* data = new CountedText(m_requests);
    data->setText(text);
    if (transient) data->setData(transientFormat, QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

qint64 QtClipboard::changeCount() const {
    if (!isAvailable()) return m_changes;
    watch();
    return m_changes;
}

bool QtClipboard::hasSelection() const {
    return isAvailable() && QGuiApplication::clipboard()->supportsSelection();
}

ClipboardSnapshot QtClipboard::selectionSnapshot() const {
    if (!hasSelection()) return {};
    watch();
    return snapshotOf(QClipboard::Selection);
}

void QtClipboard::restoreSelection(const ClipboardSnapshot& snapshot) {
    if (!hasSelection()) return;
    watch();
    restoreTo(QClipboard::Selection, snapshot);
}

void QtClipboard::writeSelectionText(const QString& text) {
    if (!hasSelection()) return;
    watch();
    auto* data = new CountedText(m_selectionRequests);
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Selection);
}

qint64 QtClipboard::selectionChangeCount() const {
    if (isAvailable()) watch();
    return m_selectionChanges;
}

namespace Clipboards {
Clipboard& system() {
    static QtClipboard clipboard;
    return clipboard;
}
} // namespace Clipboards

} // namespace talvoren

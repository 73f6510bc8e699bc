#pragma once

#include "platform/Clipboard.h"

#include <QObject>

namespace talvoren {

// The X11 or Wayland clipboard as QGuiApplication's QClipboard sees it.
class QtClipboard final : public Clipboard {
public:
    bool isAvailable() const override;
    std::optional<QString> text() const override;
    std::optional<QString> selectionText() const override;
    ClipboardSnapshot snapshot() const override;
    void restore(const ClipboardSnapshot& snapshot) override;
    void writeText(const QString& text, bool transient) override;
    qint64 changeCount() const override;
    qint64 requestCount() const override { return m_requests; }
    ClipboardSnapshot selectionSnapshot() const override;
    void restoreSelection(const ClipboardSnapshot& snapshot) override;
    void writeSelectionText(const QString& text) override;
    qint64 selectionChangeCount() const override;
    qint64 selectionRequestCount() const override { return m_selectionRequests; }

private:
    void watch() const;
    bool hasSelection() const;

    mutable bool m_watching = false;
    mutable qint64 m_changes = 0;
    mutable qint64 m_selectionChanges = 0;
    qint64 m_requests = 0;
    qint64 m_selectionRequests = 0;
};

} // namespace talvoren

#pragma once

#include "platform/Clipboard.h"

#include <QObject>

#include <memory>

namespace talvoren {

// The X11 or Wayland clipboard as QGuiApplication's QClipboard sees it. On X11 the requests for
// our text are read off the display's events, with the window each came from; elsewhere only the
// fetches of the text are seen, from a window no one names.
class QtClipboard final : public Clipboard {
public:
    QtClipboard();
    ~QtClipboard() override;
    QtClipboard(const QtClipboard&) = delete;
    QtClipboard& operator=(const QtClipboard&) = delete;

    bool isAvailable() const override;
    std::optional<QString> text() const override;
    std::optional<QString> selectionText() const override;
    ClipboardSnapshot snapshot() const override;
    void restore(const ClipboardSnapshot& snapshot) override;
    void writeText(const QString& text, bool transient) override;
    qint64 changeCount() const override;
    QList<ClipboardRequester> requesters() const override;
    ClipboardSnapshot selectionSnapshot() const override;
    void restoreSelection(const ClipboardSnapshot& snapshot) override;
    void writeSelectionText(const QString& text) override;
    qint64 selectionChangeCount() const override;
    QList<ClipboardRequester> selectionRequesters() const override;

    struct Private;

private:
    void watch() const;
    bool hasSelection() const;

    std::unique_ptr<Private> d;
};

} // namespace talvoren

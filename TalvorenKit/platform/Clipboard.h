#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace talvoren {

// Everything the clipboard held at one moment: each format with its bytes, in the order the
// owner offered them. Formats whose bytes could not be read are left out.
struct ClipboardSnapshot {
    QList<QPair<QString, QByteArray>> formats;
    bool isEmpty() const { return formats.isEmpty(); }
    friend bool operator==(const ClipboardSnapshot&, const ClipboardSnapshot&) = default;
};

// A program that asked this process for the text it offers on the clipboard or the selection:
// the window it asked from (0 where the desktop does not say), and how often it asked only which
// formats there are and how often for the text itself (a paste of it does).
struct ClipboardRequester {
    quint64 window = 0;
    int formatRequests = 0;
    int contentRequests = 0;
    friend bool operator==(const ClipboardRequester&, const ClipboardRequester&) = default;
};

// The system clipboard (the one pasting uses) and, where the desktop has one, the selection
// (the text last selected, which terminals copy into).
//
// Contract: call on the GUI thread; the desktop's clipboard belongs to it. The clipboard is unavailable
// in a process without a GUI application and from any other thread: it then holds no text, reads give
// empty snapshots and writes do nothing. Reading never blocks for long and never fails.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    virtual bool isAvailable() const = 0;
    // The clipboard's plain text; no value when it holds no text or is unavailable.
    virtual std::optional<QString> text() const = 0;
    // The selection's plain text; no value when there is none or the desktop has no selection.
    virtual std::optional<QString> selectionText() const = 0;

    virtual ClipboardSnapshot snapshot() const = 0;
    // Puts the snapshot back whole; an empty snapshot leaves the clipboard empty.
    virtual void restore(const ClipboardSnapshot& snapshot) = 0;
    // Replaces the contents with plain text. A transient entry carries the marker clipboard
    // managers honour to keep it out of their history.
    virtual void writeText(const QString& text, bool transient) = 0;
    // Counts every change of the clipboard's contents, by this process or any other, as far as
    // the event loop has delivered them.
    virtual qint64 changeCount() const = 0;
    // The programs that asked this process for the text it wrote last (writeText), in the order
    // they first asked, as far as the event loop has delivered them; the list starts anew with each
    // write. A paste of that text reads it from us, as long as we hold the clipboard; so does a
    // clipboard manager keeping its history.
    virtual QList<ClipboardRequester> requesters() const = 0;

    // The same for the selection; on a desktop without one, snapshots are empty, writes do
    // nothing and no one asks.
    virtual ClipboardSnapshot selectionSnapshot() const = 0;
    virtual void restoreSelection(const ClipboardSnapshot& snapshot) = 0;
    virtual void writeSelectionText(const QString& text) = 0;
    virtual qint64 selectionChangeCount() const = 0;
    virtual QList<ClipboardRequester> selectionRequesters() const = 0;
};

namespace Clipboards {
// The desktop's clipboard, through Qt's platform integration. Lives as long as the process.
Clipboard& system();
// What this process offers goes with it, unless something takes it over: before the process
// ends, it keeps offering the clipboard until another program owns it, and the selection
// likewise, at most `boundMs`. A clipboard manager that saves the clipboard for programs that end
// (the desktop's own) gets it as the application object goes instead, and is not waited for here.
// GUI thread; returns at once when this process offers neither.
void keepOffersUntilTakenOver(int boundMs);
} // namespace Clipboards

} // namespace talvoren

/*
 * Reads, writes, saves and restores the clipboard and the X11 primary selection through Qt, and
 * counts who asked for text written here. Writing clears the list of requesters and offers a
 * CountedText. On X11 a native event filter then notes each request with its window; elsewhere the
 * CountedText notes the fetches itself, without a window. watch() installs the filter and the
 * change counters on first use, so it has to run before an offer is made. Access to the clipboard
 * depends on isAvailable(), which ties it to the application's thread.
 */
#include "platform/linux/QtClipboard.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include <xcb/xcb.h>

namespace talvoren {

namespace {

// KDE's Klipper and the clipboard managers that follow it skip entries carrying this format.
const QString transientFormat = QStringLiteral("x-kde-passwordManagerHint");

// Set while this process reads the clipboard itself: only other programs' reads are requests.
int ownReads = 0;

// A counter instead of a flag lets these scopes nest: the inner one ending does not make the outer
// read look like a request.
struct OwnRead {
    OwnRead() { ++ownReads; }
    ~OwnRead() { --ownReads; }
    OwnRead(const OwnRead&) = delete;
    OwnRead& operator=(const OwnRead&) = delete;
};

// One asking window more, or again.
void note(QList<ClipboardRequester>& requesters, quint64 window, bool formatsOnly) {
    // One entry per window: a window that asks for the formats and then for the text ends up with
    // one entry and both of its counts raised by one. Window 0 stands for requests whose sender is
    // unknown.
    auto found = std::find_if(requesters.begin(), requesters.end(),
                              [window](const ClipboardRequester& r) { return r.window == window; });
    if (found == requesters.end()) found = requesters.insert(requesters.end(), ClipboardRequester{window});
    ++(formatsOnly ? found->formatRequests : found->contentRequests);
}

// Text we offer. Where the display's requests cannot be read, it notes every time its bytes are
// fetched: Qt fetches them to answer another program's request, and not for a request that only
// lists the formats.
class CountedText final : public QMimeData {
public:
    CountedText(QList<ClipboardRequester>& requesters, const bool& requestsSeen)
        : m_requesters(requesters), m_requestsSeen(requestsSeen) {}

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        // With the event filter at work the request has been noted already, and counting here
        // would count it twice.
        if (ownReads == 0 && !m_requestsSeen) note(m_requesters, 0, false);
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    // References, so what is noted here shows up in the lists that requesters() and
    // selectionRequesters() return.
    QList<ClipboardRequester>& m_requesters;
    const bool& m_requestsSeen;
};

// No value means that there is no text on offer, which differs from an empty text.
std::optional<QString> plainText(QClipboard::Mode mode) {
    const OwnRead own;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
    if (!data || !data->hasText()) return std::nullopt;
    return data->text();
}

// Waits for the X server's answer. The zero asks it to create the atom if it does not exist yet.
// The reply is allocated by xcb and has to be freed here.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

} // namespace

// The selection requests the X server sends us, seen before Qt answers them.
struct QtClipboard::Private final : QAbstractNativeEventFilter {
    bool watching = false;
    qint64 changes = 0;
    qint64 selectionChanges = 0;
    // Our text on offer, and who asked for it.
    QPointer<QMimeData> offered;
    // Qt owns the offered data and deletes it when it is replaced; these pointers then turn null
    // by themselves instead of dangling.
    QPointer<QMimeData> offeredSelection;
    QList<ClipboardRequester> requesters;
    QList<ClipboardRequester> selectionRequesters;
    bool requestsSeen = false;
    xcb_atom_t clipboardAtom = XCB_ATOM_NONE;
    xcb_atom_t targetsAtom = XCB_ATOM_NONE;
    xcb_atom_t timestampAtom = XCB_ATOM_NONE;

    // Leaves requestsSeen false when there is no X11 connection or a needed atom is missing, which
    // keeps CountedText doing the counting.
    void startReadingRequests() {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection()) return;
        clipboardAtom = internAtom(x11->connection(), "CLIPBOARD");
        targetsAtom = internAtom(x11->connection(), "TARGETS");
        timestampAtom = internAtom(x11->connection(), "TIMESTAMP");
        // The timestamp atom is not required: without it, a request for the time merely counts as
        // one for content.
        if (clipboardAtom == XCB_ATOM_NONE || targetsAtom == XCB_ATOM_NONE) return;
        qApp->installNativeEventFilter(this);
        requestsSeen = true;
    }

    // Only observes: each path returns false, so Qt still gets the event and answers the request.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // The application object hands the clipboard to a clipboard manager as it goes.
        if (type != "xcb_generic_event_t" || QCoreApplication::closingDown()) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event sent by another client, so it is masked off: 0x9e becomes
        // 0x1e, which is 30, the selection request.
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) return false;
        const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
        const bool clipboard = request->selection == clipboardAtom;
        if (!clipboard && request->selection != XCB_ATOM_PRIMARY) return false;
        // Only what asks for our own text counts; the user's contents given back are theirs.
        const QClipboard::Mode mode = clipboard ? QClipboard::Clipboard : QClipboard::Selection;
        const QMimeData* ours = clipboard ? offered.data() : offeredSelection.data();
        QClipboard* system = QGuiApplication::clipboard();
        if (!ours || !(clipboard ? system->ownsClipboard() : system->ownsSelection())) return false;
        {
            const OwnRead own;
            // Owning the clipboard is not enough, as restored contents are owned by this process
            // too. Comparing the objects tells our text from those.
            if (system->mimeData(mode) != ours) return false;
        }
        // Which formats there are, or since when: no paste asks only that.
        const bool formatsOnly = request->target == targetsAtom || request->target == timestampAtom;
        note(clipboard ? requesters : selectionRequesters, request->requestor, formatsOnly);
        return false;
    }
};

QtClipboard::QtClipboard() : d(std::make_unique<Private>()) {}

QtClipboard::~QtClipboard() {
    // The shared instance is static and can outlive the application object, so qApp is tested as
    // well.
    if (d->requestsSeen && qApp) qApp->removeNativeEventFilter(d.get());
}

bool QtClipboard::isAvailable() const {
    // QGuiApplication::clipboard() asserts outside a GUI application and is not thread-safe.
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

// Does its work once, however often it is called. Changes before the first call are not counted,
// and text() and selectionText() do not start the watch.
void QtClipboard::watch() const {
    if (d->watching) return;
    d->watching = true;
    Private* p = d.get();
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, QGuiApplication::clipboard(),
                     [p](QClipboard::Mode mode) {
                         if (mode == QClipboard::Clipboard) ++p->changes;
                         if (mode == QClipboard::Selection) ++p->selectionChanges;
                     });
    d->startReadingRequests();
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

// Copies the bytes of each format at once, because the data object belongs to Qt and does not
// outlast a change of the clipboard.
ClipboardSnapshot snapshotOf(QClipboard::Mode mode) {
    const OwnRead own;
    ClipboardSnapshot snapshot;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
    if (!data) return snapshot;
    for (const QString& format : data->formats()) {
        // Qt's in-process image format is rebuilt from the image formats it comes with.
        if (format == QLatin1String("application/x-qt-image")) continue;
        const QByteArray bytes = data->data(format);
        // Null means the format was listed but not delivered. An empty value that is not null is
        // kept.
        if (bytes.isNull()) continue;
        snapshot.formats.append({format, bytes});
    }
    return snapshot;
}

void restoreTo(QClipboard::Mode mode, const ClipboardSnapshot& snapshot) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Nothing was there before, so clearing is what brings that state back.
    if (snapshot.isEmpty()) {
        clipboard->clear(mode);
        return;
    }
    // A plain data object, not a CountedText, so requests for restored contents are not counted.
    // The clipboard takes ownership of it.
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
    // The counts belong to one text: those for the previous one are dropped here.
    d->requesters.clear();
    auto* data = new CountedText(d->requesters, d->requestsSeen);
    data->setText(text);
    if (transient) data->setData(transientFormat, QByteArrayLiteral("secret"));
    // Set before the data goes on offer, so the filter can recognise the first request for it.
    d->offered = data;
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

// Meant for comparing two readings. Off the application's thread it starts no watch and returns
// the count as it stands.
qint64 QtClipboard::changeCount() const {
    if (isAvailable()) watch();
    return d->changes;
}

QList<ClipboardRequester> QtClipboard::requesters() const {
    return d->requesters;
}

// Availability is tested first, because the clipboard object may be touched only after that.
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

// The selection's counterpart of writeText(), with its own requester list and without the
// transient mark.
void QtClipboard::writeSelectionText(const QString& text) {
    if (!hasSelection()) return;
    watch();
    d->selectionRequesters.clear();
    auto* data = new CountedText(d->selectionRequesters, d->requestsSeen);
    data->setText(text);
    d->offeredSelection = data;
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Selection);
}

qint64 QtClipboard::selectionChangeCount() const {
    if (isAvailable()) watch();
    return d->selectionChanges;
}

QList<ClipboardRequester> QtClipboard::selectionRequesters() const {
    return d->selectionRequesters;
}

namespace Clipboards {
Clipboard& system() {
    static QtClipboard clipboard;
    return clipboard;
}

// Offered data lives in this process and is lost when it exits. This keeps the event loop running,
// so that other programs can still fetch it, until the offers are taken over or boundMs has
// passed.
void keepOffersUntilTakenOver(int boundMs) {
    if (!system().isAvailable()) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Such a manager asks for the whole clipboard as Qt's clipboard goes.
    bool saved = false;
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->connection()) {
        xcb_connection_t* connection = x11->connection();
        if (const xcb_atom_t manager = internAtom(connection, "CLIPBOARD_MANAGER");
            manager != XCB_ATOM_NONE) {
            if (xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
                    connection, xcb_get_selection_owner(connection, manager), nullptr)) {
                // An owner of this selection means a clipboard manager is running.
                saved = owner->owner != XCB_NONE;
                free(owner);
            }
        }
    }
    // A manager saves only the clipboard, so the selection is waited for either way. With a
    // manager running and both owned, the wait lasts until the selection is taken over.
    const auto offering = [clipboard, saved] {
        return (clipboard->ownsClipboard() && !saved) ||
               (clipboard->supportsSelection() && clipboard->ownsSelection());
    };
    // With nothing on offer no change needs to come, and the loop would run for the whole of
    // boundMs.
    if (!offering()) return;
    QEventLoop loop;
    QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
    QObject::connect(clipboard, &QClipboard::changed, &loop, [&] {
        // Tested again on each change, since losing one of the two offers may leave the other in
        // place.
        if (!offering()) loop.quit();
    });
    loop.exec();
}

} // namespace Clipboards

} // namespace talvoren

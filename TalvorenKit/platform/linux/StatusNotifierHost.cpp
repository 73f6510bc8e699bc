#include "platform/TrayHost.h"

#include "platform/linux/BusCalls.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPointer>
#include <QSystemTrayIcon>

#include <xcb/xcb.h>

#include <atomic>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace talvoren::TrayHost {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

QDBusMessage hostQuestion() {
    QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    return get;
}

bool hostAnswer(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

// Off the main thread only: the panel may answer late.
bool notifierHostServes() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!BusCalls::nameHasOwner(bus, watcherService, -1).value_or(false)) return false;
    return hostAnswer(BusCalls::call(bus, hostQuestion(), -1));
}

// The tray of the display's first screen, the one X11 desktops run on.
constexpr char traySelection[] = "_NET_SYSTEM_TRAY_S0";

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t out = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return out;
}

xcb_window_t selectionOwner(xcb_connection_t* c, xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const xcb_window_t out = owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
    free(owner);
    return out;
}

// Whether an XEmbed tray owns its selection, followed on a connection and a thread of its own:
// a tray that starts announces itself to the root window (MANAGER), and one that quits destroys
// the window that owned the selection. `changed` runs on that thread.
class XembedWatch {
public:
    explicit XembedWatch(std::function<void(bool)> changed) : m_changed(std::move(changed)) {
        if (::pipe2(m_wake, O_CLOEXEC) != 0) return;
        m_thread = std::thread([this] { run(); });
    }
    ~XembedWatch() {
        if (m_thread.joinable()) {
            const char stop = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &stop, 1);
            m_thread.join();
        }
        for (const int fd : m_wake)
            if (fd >= 0) ::close(fd);
    }
    XembedWatch(const XembedWatch&) = delete;
    XembedWatch& operator=(const XembedWatch&) = delete;

private:
    void run() {
        int screenNumber = 0;
        xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_atom_t selection = atom(c, traySelection);
        const xcb_atom_t manager = atom(c, "MANAGER");
        if (!screen || selection == XCB_ATOM_NONE) {
            xcb_disconnect(c);
            return;
        }
        const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &structure);
        xcb_window_t watched = XCB_WINDOW_NONE;
        std::optional<bool> told;
        const auto check = [&] {
            // Asked again after the owner is watched: one that went in between is not missed.
            for (xcb_window_t owner = selectionOwner(c, selection); owner != watched;
                 owner = selectionOwner(c, selection)) {
                watched = owner;
                if (owner != XCB_WINDOW_NONE)
                    xcb_change_window_attributes(c, owner, XCB_CW_EVENT_MASK, &structure);
            }
            const bool owned = watched != XCB_WINDOW_NONE;
            if (told != owned) m_changed(owned);
            told = owned;
        };
        check();
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        while (!xcb_connection_has_error(c)) {
            bool again = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_CLIENT_MESSAGE) {
                    const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                    again |= message->type == manager && message->data.data32[1] == selection;
                } else if (type == XCB_DESTROY_NOTIFY) {
                    again |= reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == watched;
                }
                free(event);
            }
            if (again) check();
            fds[0].revents = fds[1].revents = 0;
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[1].revents) break;
        }
        xcb_disconnect(c);
    }

    std::function<void(bool)> m_changed;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

// Both kinds of tray, reported together: `changed` runs in the watch's thread once either is known
// to show icons or both are known not to, and again whenever the answer changes.
class Watch final : public QObject {
    Q_OBJECT

public:
    Watch(QObject* context, std::function<void(Trays)> changed)
        : QObject(context), m_changed(std::move(changed)) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            auto* service = new QDBusServiceWatcher(watcherService, bus,
                                                    QDBusServiceWatcher::WatchForRegistration |
                                                        QDBusServiceWatcher::WatchForUnregistration,
                                                    this);
            connect(service, &QDBusServiceWatcher::serviceRegistered, this, &Watch::askNotifier);
            connect(service, &QDBusServiceWatcher::serviceUnregistered, this, &Watch::askNotifier);
            // A panel may name its watcher before its own host is registered with it.
            for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
                bus.connect(watcherService, watcherPath, watcherService, QString::fromLatin1(signal), this,
                            SLOT(askNotifier()));
            askNotifier();
        } else {
            m_notifier = false;
        }
        if (qApp && qApp->nativeInterface<QNativeInterface::QX11Application>()) {
            QPointer<Watch> self(this);
            m_xembed = std::make_unique<XembedWatch>([self](bool owned) {
                QMetaObject::invokeMethod(
                    self,
                    [self, owned] {
                        if (!self) return;
                        self->m_tray = owned;
                        self->tell();
                    },
                    Qt::QueuedConnection);
            });
        } else {
            m_tray = false;
        }
    }

private Q_SLOTS:
    void askNotifier() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const quint64 asked = ++m_asked;
        // Waited for as long as the bus lets it: a panel still starting, or on a busy machine, may
        // answer after the launch stopped waiting for it, and nothing else would bring the icon.
        auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(hostQuestion()), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, asked] {
            pending->deleteLater();
            // Only the newest question counts: the answers of a watcher that went may come late.
            if (asked != m_asked) return;
            const QDBusMessage reply = pending->reply();
            // Not answered even then: asked again (a watcher that went answers at once, that it
            // is not there, and its going asks anew).
            if (reply.type() == QDBusMessage::ErrorMessage &&
                reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
                askNotifier();
                return;
            }
            m_notifier = hostAnswer(reply);
            tell();
        });
    }

private:
    void tell() {
        // One that shows icons need not wait for the other's answer, which a late panel delays.
        const bool known = (m_notifier && m_tray) || m_notifier.value_or(false) || m_tray.value_or(false);
        if (!known) return;
        const Trays trays{m_notifier.value_or(false), m_tray.value_or(false)};
        if (m_told == trays) return;
        m_told = trays;
        m_changed(trays);
    }

    std::function<void(Trays)> m_changed;
    std::optional<bool> m_notifier, m_tray;
    std::optional<Trays> m_told;
    quint64 m_asked = 0;
    std::unique_ptr<XembedWatch> m_xembed;
};

} // namespace

void watch(QObject* context, std::function<void(Trays)> changed) {
    new Watch(context, std::move(changed));
}

void settleIconKind(QObject* context, std::function<void(Kind)> settled) {
    QPointer<QObject> guard(context);
    // Never joined: it ends once it has asked, however late the panel answers.
    std::thread([guard, settled = std::move(settled)] {
        {
            // The toolkit asks the panel here, once for the process, and keeps the answer for
            // every icon made later; this icon is never shown.
            QSystemTrayIcon probe;
        }
        // What it found, asked again just after: a panel that started or quit in between is the
        // only way the two could differ.
        const Kind kind = notifierHostServes() ? Kind::statusNotifier : Kind::xembed;
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [guard, settled, kind] {
                    if (guard) settled(kind);
                },
                Qt::QueuedConnection);
    }).detach();
}

} // namespace talvoren::TrayHost

#include "StatusNotifierHost.moc"

// GLib names a struct member "signals": its headers come before any Qt header.
#include <gio/gio.h>
#include <libspeechd.h>

#include "platform/ScreenReader.h"
#include "platform/SystemLibraries.h"
#include "platform/linux/BusCalls.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QVariant>

#include <atomic>
#include <limits>
#include <optional>
#include <utility>

namespace talvoren {

namespace {

std::optional<QVariant> readProperty(const QString& service, const QString& path, const QString& interface,
                                     const QString& name) {
    // No auto-start: an absent service reads as off.
    return BusCalls::property(QDBusConnection::sessionBus(), service, path, interface, name, 250, false);
}

// What a screen reader registers with the accessibility bus's registry to follow the focus, in the
// registry's spelling ("Object:StateChanged:Focused") or the listener's
// ("object:state-changed:focused"), or the broader events that hold it.
bool followsFocus(QString event) {
    event = event.toLower().remove(QLatin1Char('-'));
    while (event.endsWith(QLatin1Char(':')))
        event.chop(1);
    return event.startsWith(QLatin1String("focus")) ||
           event == QLatin1String("object:statechanged:focused") ||
           event == QLatin1String("object:statechanged") || event == QLatin1String("object") ||
           event.isEmpty();
}

const QString a11yBus = QStringLiteral("org.a11y.Bus");
const QString a11yPath = QStringLiteral("/org/a11y/bus");
const QString registry = QStringLiteral("org.a11y.atspi.Registry");
const QString registryPath = QStringLiteral("/org/a11y/atspi/registry");
const QString a11yConnection = QStringLiteral("talvoren-screen-reader-watch");

// Keeps, on a thread of its own, whether a screen reader runs: the accessibility bus's
// ScreenReaderEnabled is set, or, with the bus enabled, a client of it listens for focus events.
// Orca started by hand leaves the flag unset and only enables the bus. Speaks from the same thread,
// so nothing here waits on the main thread.
class Watch final : public QObject {
    Q_OBJECT
public:
    std::atomic<bool> running{false};

    ~Watch() override {
        if (m_speech) spd_close(m_speech);
    }

public Q_SLOTS:
    void start() {
        QDBusConnection session = QDBusConnection::sessionBus();
        if (!session.isConnected()) return;
        session.connect(a11yBus, a11yPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("PropertiesChanged"), this, SLOT(readStatus()));
        auto* bus = new QDBusServiceWatcher(a11yBus, session, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(bus, &QDBusServiceWatcher::serviceOwnerChanged, this, &Watch::readStatus);
        readStatus();
    }

    void readStatus() {
        const std::optional<QVariant> flag = readProperty(
            a11yBus, a11yPath, QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled"));
        const std::optional<QVariant> enabled =
            readProperty(a11yBus, a11yPath, QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"));
        m_flag = flag && flag->toBool();
        if (enabled && enabled->toBool())
            follow();
        else
            leave();
        update();
    }

    void readListeners() {
        m_listeners.clear();
        QDBusMessage call = QDBusMessage::createMethodCall(registry, registryPath, registry,
                                                           QStringLiteral("GetRegisteredEvents"));
        const QDBusMessage reply = BusCalls::call(QDBusConnection(a11yConnection), call, 1000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QDBusArgument events = qvariant_cast<QDBusArgument>(reply.arguments().first());
            events.beginArray();
            while (!events.atEnd()) {
                QString listener, event;
                events.beginStructure();
                events >> listener >> event;
                events.endStructure();
                if (followsFocus(event) && !isOurs(listener)) m_listeners.insert(listener);
            }
            events.endArray();
        }
        update();
    }

    // A client of this very process (a toolkit's own listeners, a test's) is no screen reader.
    bool isOurs(const QString& listener) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        call << listener;
        const QDBusMessage reply = BusCalls::call(QDBusConnection(a11yConnection), call, 1000);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().first().toLongLong() == QCoreApplication::applicationPid();
    }

    // A listener that leaves the bus without telling the registry is gone all the same; the
    // registry may not have heard yet.
    void nameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
        if (!newOwner.isEmpty() || !m_listeners.remove(name)) return;
        update();
    }

    // Progress goes as a notification: the speech server drops it when anything else is said or
    // waits, and drops it for whatever comes next.
    void speak(const QString& text, SPDPriority priority) {
        if (!running) return;
        if (!m_speech) m_speech = spd_open("talvoren", "indicator", nullptr, SPD_MODE_SINGLE);
        if (m_speech) spd_say(m_speech, priority, text.toUtf8().constData());
    }

    void stop() {
        leave();
        if (m_speech) spd_close(m_speech);
        m_speech = nullptr;
    }

private:
    // Connects to the accessibility bus and reads who listens there, once per time it is enabled.
    void follow() {
        if (m_following) return;
        QDBusMessage call =
            QDBusMessage::createMethodCall(a11yBus, a11yPath, a11yBus, QStringLiteral("GetAddress"));
        call.setAutoStartService(false);
        const QDBusMessage reply = BusCalls::call(QDBusConnection::sessionBus(), call, 1000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        QDBusConnection bus =
            QDBusConnection::connectToBus(reply.arguments().first().toString(), a11yConnection);
        if (!bus.isConnected()) {
            QDBusConnection::disconnectFromBus(a11yConnection);
            return;
        }
        m_following = true;
        for (const char* signal : {"EventListenerRegistered", "EventListenerDeregistered"})
            bus.connect(registry, registryPath, registry, QLatin1String(signal), this, SLOT(readListeners()));
        bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                    SLOT(nameOwnerChanged(QString, QString, QString)));
        readListeners();
    }

    void leave() {
        if (!m_following) return;
        m_following = false;
        m_listeners.clear();
        QDBusConnection::disconnectFromBus(a11yConnection);
    }

    void update() { running = m_flag || !m_listeners.isEmpty(); }

    bool m_flag = false;
    bool m_following = false;
    QSet<QString> m_listeners;
    SPDConnection* m_speech = nullptr;
};

class DesktopScreenReader final : public ScreenReader {
public:
    DesktopScreenReader() {
        if (!QCoreApplication::instance()) return;
        m_watch = new Watch;
        m_watch->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_watch, &QObject::deleteLater);
        m_thread.setObjectName(QStringLiteral("Screen reader watch"));
        m_thread.start();
        QMetaObject::invokeMethod(m_watch, &Watch::start, Qt::QueuedConnection);
    }

    bool isRunning() const override { return m_watch && m_watch->running; }

    // Decided on the watching thread, after every reading of the bus queued before it: the first
    // announcement after launch is not lost to a reading still on its way.
    void announce(const QString& text) override { say(text, SPD_IMPORTANT); }
    void announceProgress(const QString& text) override { say(text, SPD_NOTIFICATION); }

    // Before the application goes: its buses go with it.
    void shutDown() {
        if (!m_watch) return;
        QMetaObject::invokeMethod(m_watch, &Watch::stop, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        m_watch = nullptr;
    }

private:
    void say(const QString& shown, SPDPriority priority) {
        const QString text = spoken(shown);
        if (m_watch)
            QMetaObject::invokeMethod(m_watch,
                                      [watch = m_watch, text, priority] { watch->speak(text, priority); });
    }

    QThread m_thread;
    Watch* m_watch = nullptr;
};

const QElapsedTimer& motionClock() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

// One thread, never destroyed, that keeps the one settings object of the process: making one
// subscribes to change notices over the session bus each time.
QThreadPool& motionReader() {
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}

// On the motion reader's thread only.
bool readReduceMotion() {
    static GSettings* const settings = []() -> GSettings* {
        SystemLibraries::prepare();
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source) return nullptr;
        GSettingsSchema* schema =
            g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
        if (!schema) return nullptr;
        const bool known = g_settings_schema_has_key(schema, "enable-animations");
        g_settings_schema_unref(schema);
        return known ? g_settings_new("org.gnome.desktop.interface") : nullptr;
    }();
    return settings && !g_settings_get_boolean(settings, "enable-animations");
}

// On the motion reader's thread: the power profile the desktop runs, over the session bus.
bool readLowPower() {
    for (const auto& [service, path] : {std::pair{QStringLiteral("org.freedesktop.UPower.PowerProfiles"),
                                                  QStringLiteral("/org/freedesktop/UPower/PowerProfiles")},
                                        std::pair{QStringLiteral("net.hadess.PowerProfiles"),
                                                  QStringLiteral("/net/hadess/PowerProfiles")}}) {
        const std::optional<QVariant> value =
            readProperty(service, path, service, QStringLiteral("ActiveProfile"));
        if (value) return value->toString() == QLatin1String("power-saver");
    }
    return false;
}

std::atomic<qint64> s_readAt{std::numeric_limits<qint64>::min() / 2};
std::atomic<bool> s_reduce{false};
std::atomic<bool> s_lowPower{false};
std::atomic<bool> s_reading{false};

// Both answers are kept for half a second and read again off the asking thread, which is every
// animation's: a lookup in the settings database costs a good share of an idle window's frame,
// making the settings object talks to the session bus (which at launch can wait behind a keyring
// prompt of this same process), and the power profile is another program's answer. A switch takes
// effect within that time.
void refreshWhenStale() {
    constexpr qint64 keepMs = 500;
    const qint64 now = motionClock().elapsed();
    if (now - s_readAt.load(std::memory_order_relaxed) < keepMs ||
        s_reading.exchange(true, std::memory_order_acq_rel))
        return;
    motionReader().start([] {
        s_reduce.store(readReduceMotion(), std::memory_order_relaxed);
        s_lowPower.store(readLowPower(), std::memory_order_relaxed);
        s_readAt.store(motionClock().elapsed(), std::memory_order_relaxed);
        s_reading.store(false, std::memory_order_release);
    });
}

class DesktopMotionSettings final : public MotionSettings {
public:
    bool reduceMotion() const override {
        refreshWhenStale();
        return s_reduce.load(std::memory_order_relaxed);
    }

    bool lowPower() const override {
        refreshWhenStale();
        return s_lowPower.load(std::memory_order_relaxed);
    }
};

} // namespace

ScreenReader& ScreenReader::system() {
    static DesktopScreenReader* reader = [] {
        auto* made = new DesktopScreenReader;
        qAddPostRoutine([] { static_cast<DesktopScreenReader&>(ScreenReader::system()).shutDown(); });
        return made;
    }();
    return *reader;
}

MotionSettings& MotionSettings::system() {
    static DesktopMotionSettings* settings = new DesktopMotionSettings;
    return *settings;
}

} // namespace talvoren

#include "DesktopScreenReader.moc"

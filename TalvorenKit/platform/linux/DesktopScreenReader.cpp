// GLib names a struct member "signals": its headers come before any Qt header.
#include <gio/gio.h>
#include <libspeechd.h>

#include "platform/ScreenReader.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QVariant>

#include <atomic>
#include <optional>
#include <utility>

namespace talvoren {

namespace {

std::optional<QVariant> property(const QString& service, const QString& path, const QString& interface,
                                 const QString& name) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << name;
    // No auto-start: an absent service reads as off.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 250);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

class DesktopScreenReader final : public ScreenReader {
public:
    ~DesktopScreenReader() override {
        if (m_speech) spd_close(m_speech);
    }

    bool isRunning() const override {
        const std::optional<QVariant> value =
            property(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                     QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled"));
        return value && value->toBool();
    }

    void announce(const QString& text) override {
        if (!isRunning()) return;
        if (!m_speech) m_speech = spd_open("talvoren", "indicator", nullptr, SPD_MODE_SINGLE);
        if (!m_speech) return;
        spd_say(m_speech, SPD_IMPORTANT, text.toUtf8().constData());
    }

private:
    SPDConnection* m_speech = nullptr;
};

class DesktopMotionSettings final : public MotionSettings {
public:
    bool reduceMotion() const override {
        // Asked on every frame of every animation: one settings object is kept for the process,
        // as making one subscribes to change notices over the session bus each time, and its
        // answer is kept for half a second, as even a lookup in the settings database costs a
        // good share of an idle window's frame. A switch takes effect within that time.
        constexpr qint64 keepMs = 500;
        static std::atomic<qint64> readAt{-keepMs};
        static std::atomic<bool> reduce{false};
        static const QElapsedTimer clock = [] {
            QElapsedTimer started;
            started.start();
            return started;
        }();
        const qint64 now = clock.elapsed();
        if (now - readAt.load(std::memory_order_relaxed) < keepMs)
            return reduce.load(std::memory_order_relaxed);
        static GSettings* const settings = []() -> GSettings* {
            GSettingsSchemaSource* source = g_settings_schema_source_get_default();
            if (!source) return nullptr;
            GSettingsSchema* schema =
                g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
            if (!schema) return nullptr;
            const bool known = g_settings_schema_has_key(schema, "enable-animations");
            g_settings_schema_unref(schema);
            return known ? g_settings_new("org.gnome.desktop.interface") : nullptr;
        }();
        const bool reduced = settings && !g_settings_get_boolean(settings, "enable-animations");
        reduce.store(reduced, std::memory_order_relaxed);
        readAt.store(now, std::memory_order_relaxed);
        return reduced;
    }

    bool lowPower() const override {
        for (const auto& [service, path] :
             {std::pair{QStringLiteral("org.freedesktop.UPower.PowerProfiles"),
                        QStringLiteral("/org/freedesktop/UPower/PowerProfiles")},
              std::pair{QStringLiteral("net.hadess.PowerProfiles"),
                        QStringLiteral("/net/hadess/PowerProfiles")}}) {
            const std::optional<QVariant> value =
                property(service, path, service, QStringLiteral("ActiveProfile"));
            if (value) return value->toString() == QLatin1String("power-saver");
        }
        return false;
    }
};

} // namespace

ScreenReader& ScreenReader::system() {
    static DesktopScreenReader* reader = new DesktopScreenReader;
    return *reader;
}

MotionSettings& MotionSettings::system() {
    static DesktopMotionSettings* settings = new DesktopMotionSettings;
    return *settings;
}

} // namespace talvoren

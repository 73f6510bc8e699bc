// GLib's headers come before any Qt header: they name struct members "signals".
#include <atspi/atspi.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
// The settings database's backend: its type and the default one.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <gio/gunixconnection.h>
#include <gio/gunixcredentialsmessage.h>
#include <gio/gunixfdmessage.h>
#include <libecal/libecal.h>
#include <libsecret/secret.h>

#include "platform/SystemLibraries.h"

#include <cstdlib>
#include <mutex>

#include <QFile>

namespace talvoren::SystemLibraries {

namespace {

// GLib registers a type on its first use and sets up its class on its first instance, each under
// locks of its own. Two threads that do so at once can each hold the lock the other waits for
// (GLib 2.74: one thread registering the bus connection's type for the settings database waits
// for the class lock, which another holds while setting up a keyring class that needs that very
// type). Done here once, on one thread, no later first use is left to race.
void registerTypes() {
    const GType interfaces[] = {
        G_TYPE_INITABLE,           G_TYPE_ASYNC_INITABLE, G_TYPE_ASYNC_RESULT,
        G_TYPE_DBUS_INTERFACE,     G_TYPE_DBUS_OBJECT,    G_TYPE_DBUS_OBJECT_MANAGER,
        G_TYPE_SOCKET_CONNECTABLE, G_TYPE_DATAGRAM_BASED, G_TYPE_APP_INFO,
        G_TYPE_ACTION_GROUP,       G_TYPE_ICON,           G_TYPE_FILE,
    };
    for (const GType type : interfaces)
        g_type_default_interface_ref(type);
    const GType classes[] = {
        // The bus and its connection, as every library below uses them.
        G_TYPE_DBUS_CONNECTION,
        G_TYPE_DBUS_PROXY,
        G_TYPE_DBUS_MESSAGE,
        G_TYPE_DBUS_METHOD_INVOCATION,
        G_TYPE_DBUS_AUTH_OBSERVER,
        G_TYPE_DBUS_OBJECT_MANAGER_CLIENT,
        G_TYPE_DBUS_OBJECT_PROXY,
        G_TYPE_CANCELLABLE,
        G_TYPE_TASK,
        G_TYPE_SIMPLE_ASYNC_RESULT,
        G_TYPE_SOCKET,
        G_TYPE_SOCKET_CLIENT,
        G_TYPE_SOCKET_CONNECTION,
        G_TYPE_UNIX_CONNECTION,
        G_TYPE_UNIX_SOCKET_ADDRESS,
        G_TYPE_CREDENTIALS,
        G_TYPE_UNIX_FD_LIST,
        G_TYPE_UNIX_FD_MESSAGE,
        G_TYPE_UNIX_CREDENTIALS_MESSAGE,
        G_TYPE_SETTINGS,
        G_TYPE_SETTINGS_BACKEND,
        G_TYPE_DESKTOP_APP_INFO,
        G_TYPE_APP_LAUNCH_CONTEXT,
        // The keyring's.
        SECRET_TYPE_SERVICE,
        SECRET_TYPE_COLLECTION,
        SECRET_TYPE_ITEM,
        SECRET_TYPE_PROMPT,
        // The calendar service's.
        E_TYPE_SOURCE_REGISTRY,
        E_TYPE_SOURCE,
        E_TYPE_SOURCE_CALENDAR,
        E_TYPE_SOURCE_TASK_LIST,
        E_TYPE_SOURCE_ADDRESS_BOOK,
        E_TYPE_SOURCE_MAIL_IDENTITY,
        E_TYPE_CLIENT,
        E_TYPE_CAL_CLIENT,
        // The accessibility bus's.
        ATSPI_TYPE_ACCESSIBLE,
        ATSPI_TYPE_APPLICATION,
        ATSPI_TYPE_EVENT_LISTENER,
        ATSPI_TYPE_DEVICE_LISTENER,
        ATSPI_TYPE_STATE_SET,
        ATSPI_TYPE_RELATION,
        ATSPI_TYPE_MATCH_RULE,
        ATSPI_TYPE_HYPERLINK,
    };
    // Held for the process's life, as GLib keeps the classes of its static types anyway.
    for (const GType type : classes)
        g_type_class_ref(type);
}

// Whether a session bus can be reached without GLib starting one of its own.
bool sessionBusNamed() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFile::exists(QString::fromLocal8Bit(runtime + "/bus"));
}

void prepareOnce() {
    registerTypes();
    // The session bus connection every GLib library shares, with the types its set-up registers
    // (authentication, sockets) and GLib's own D-Bus thread; kept for the process's life. Then the
    // settings database's module, which registers its own types when it loads.
    if (sessionBusNamed()) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (error) g_error_free(error);
        (void)bus;
    }
    (void)g_settings_backend_get_default();
}

} // namespace

void prepare() {
    static std::once_flag once;
    std::call_once(once, prepareOnce);
}

} // namespace talvoren::SystemLibraries

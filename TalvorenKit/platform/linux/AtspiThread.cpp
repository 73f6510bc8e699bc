#include <atspi/atspi.h>

#include "platform/linux/AtspiThread.h"

#include <atomic>

#include <dlfcn.h>

namespace talvoren {

namespace {
std::atomic<const AtspiThread*> made{nullptr};
} // namespace

AtspiThread& AtspiThread::shared() {
    static AtspiThread* thread = [] {
        auto* started = new AtspiThread;
        made = started;
        return started;
    }();
    return *thread;
}

bool AtspiThread::isCurrent() {
    const AtspiThread* thread = made.load();
    return thread && thread->isCurrentThread();
}

} // namespace talvoren

// libatspi opens a connection of its own to every application that offers one and attaches it to
// the default GLib context, which Qt's main thread runs: that thread would then handle the
// connection's messages (its application closing, say) while the AT-SPI thread works on the same
// objects. Standing in for libatspi's own set-up, this attaches every connection set up on the
// AT-SPI thread to that thread's context instead, from the moment it exists.
extern "C" void atspi_dbus_connection_setup_with_g_main(DBusConnection* connection, GMainContext* context) {
    using Setup = void (*)(DBusConnection*, GMainContext*);
    static const auto libatspi =
        reinterpret_cast<Setup>(::dlsym(RTLD_NEXT, "atspi_dbus_connection_setup_with_g_main"));
    if (talvoren::AtspiThread::isCurrent() && (!context || context == g_main_context_default()))
        context = g_main_context_get_thread_default();
    if (libatspi) libatspi(connection, context);
}

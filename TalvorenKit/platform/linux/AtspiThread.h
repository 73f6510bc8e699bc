#pragma once

#include "platform/linux/GlibThread.h"

namespace talvoren {

// The one thread that talks to libatspi. libatspi dispatches its D-Bus connections on the main
// context it is given and makes blocking calls from inside that dispatch; on the Qt main thread
// (whose event loop runs the default GLib context) one application that answers late or never
// would freeze this program, and through it the application. Here it costs only that read. The
// connections libatspi opens to single applications later are dispatched here too (see the end of
// AtspiThread.cpp), never on the main thread.
class AtspiThread final : public GlibThread {
public:
    static AtspiThread& shared();
    static bool isCurrent();

private:
    AtspiThread() : GlibThread("AT-SPI") {}
};

} // namespace talvoren

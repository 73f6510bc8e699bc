#pragma once

#include "platform/linux/GlibThread.h"

namespace talvoren {

// The one thread that talks to the calendar service (Evolution Data Server): its registry and
// clients dispatch their D-Bus traffic on the context of the thread that made them, so they are
// made, used and released here only, by the calendars' reader and writer alike.
class EdsThread final : public GlibThread {
public:
    static EdsThread& shared();

private:
    EdsThread() : GlibThread("Calendar") {}
};

} // namespace talvoren

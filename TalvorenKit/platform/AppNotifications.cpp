/*
 * Creates one hub on first use and never deletes it.
 */
#include "platform/AppNotifications.h"

namespace talvoren {

AppNotifications& AppNotifications::shared() {
    static auto* hub = new AppNotifications();
    return *hub;
}

} // namespace talvoren

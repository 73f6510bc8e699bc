/*
 * Finds a tab's home page by raw value, else settings.
 */
#include "shell/Routers.h"

namespace talvoren {

HomePage pageFor(SettingsTab tab) {
    return fromRaw<HomePage>(SettingsRouter::page(tab)).value_or(HomePage::settings);
}

} // namespace talvoren

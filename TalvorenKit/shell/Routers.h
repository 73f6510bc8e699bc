#pragma once

#include "home/HomeRouter.h"
#include "settings-window/SettingsRouter.h"

namespace talvoren {

// The home page that shows a settings tab.
HomePage pageFor(SettingsTab tab);

} // namespace talvoren

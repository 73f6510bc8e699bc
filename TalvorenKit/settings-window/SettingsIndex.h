#pragma once

#include "settings-window/SettingsEntry.h"

#include <QList>

namespace talvoren {

// The searchable places of the settings, as the command palette lists them.
namespace SettingsIndex {

// The fixed entries, in the order the palette shows them.
const QList<SettingsEntry>& entries();

} // namespace SettingsIndex
} // namespace talvoren

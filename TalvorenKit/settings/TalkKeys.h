#pragma once

#include "settings/SharedTypes.h"

#include <QString>

#include <functional>
#include <optional>

namespace talvoren::TalkKeys {

// Tells whether this keyboard has a talk key; the key monitor answers once it watches the
// desktop. Unset, every key counts as there. Main thread.
void setKeyboardHas(std::function<bool(HotkeyKey)> has);
// The key that talks for a choice: right Control stands in for a key this keyboard lacks.
HotkeyKey working(HotkeyKey chosen);
// The key's name as the app shows it ("Fn", "Right Alt").
QString label(HotkeyKey key);
// The Ctrl (command mode) and Shift (ask mode) to hold with a single talk key, or with a
// combination (none): the other key of the pair when the talk key is one of them.
QString controlLabel(std::optional<HotkeyKey> talkKey);
QString shiftLabel(std::optional<HotkeyKey> talkKey);

} // namespace talvoren::TalkKeys

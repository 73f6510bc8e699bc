#pragma once

#include "platform/KeyboardTap.h"

#include <X11/Xlib.h>

namespace talvoren::X11Grabs {

// Caps Lock and Num Lock change the core modifier state, so every grab is made in each of their
// combinations or it would stop working while either is on.
inline constexpr unsigned lockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// The core modifier mask of the program's device-independent modifier flags.
inline unsigned modifiers(quint64 flags) {
    unsigned mask = 0;
    if (flags & KeyFlags::shift) mask |= ShiftMask;
    if (flags & KeyFlags::control) mask |= ControlMask;
    if (flags & KeyFlags::option) mask |= Mod1Mask;
    if (flags & KeyFlags::command) mask |= Mod4Mask;
    return mask;
}

} // namespace talvoren::X11Grabs

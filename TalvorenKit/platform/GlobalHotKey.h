#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace talvoren {

// One key combination taken for this program from the whole desktop: its presses reach this
// program, whichever window has the focus, and no other program sees them.
//
// Contract: main thread. Presses arrive on the main thread, once per press (held keys repeat
// nothing). The combination stays taken until the object is gone.
class GlobalHotKey {
public:
    enum class Result {
        registered,
        noDesktop, // no display to register on
        noKey,     // the keyboard has no key for the code
        taken,     // another program holds the combination
    };

    virtual ~GlobalHotKey() = default;

    // Takes the combination (program key code, device-independent modifier flags); a second
    // call replaces the first.
    virtual Result grab(qint64 keyCode, quint64 modifiers, std::function<void()> pressed) = 0;

    // The X11 desktop named by DISPLAY.
    static std::unique_ptr<GlobalHotKey> desktop();
};

} // namespace talvoren

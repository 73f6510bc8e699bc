#pragma once

#include <QSet>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace talvoren {

// Event modifier-flag bits as the rest of the program knows them (stored combinations keep them):
// the device-independent bits of each modifier and the left/right ones.
namespace KeyFlags {
inline constexpr quint64 capsLock = 0x10000;
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 control = 0x40000;
inline constexpr quint64 option = 0x80000;
inline constexpr quint64 command = 0x100000;
inline constexpr quint64 fn = 0x800000;
inline constexpr quint64 leftControl = 0x1;
inline constexpr quint64 leftShift = 0x2;
inline constexpr quint64 rightShift = 0x4;
inline constexpr quint64 leftCommand = 0x8;
inline constexpr quint64 rightCommand = 0x10;
inline constexpr quint64 leftOption = 0x20;
inline constexpr quint64 rightOption = 0x40;
inline constexpr quint64 rightControl = 0x2000;
} // namespace KeyFlags

// One key event of the whole desktop, in the program's key codes and flag bits.
struct KeyEvent {
    enum class Type { keyDown, keyUp, flagsChanged };
    Type type = Type::keyDown;
    qint64 keyCode = 0;
    // The modifiers held after the event.
    quint64 flags = 0;
    bool isRepeat = false;
    // When the key moved, in milliseconds of the desktop's own clock (it wraps); 0 when the
    // desktop does not say. Events can be handled late while the main thread is busy.
    quint32 time = 0;
};

// A key combination the tap must keep from the focused window.
struct KeyGrab {
    qint64 keyCode = 0;
    quint64 modifiers = 0; // device-independent bits only
    friend bool operator==(const KeyGrab&, const KeyGrab&) = default;
};
size_t qHash(const KeyGrab& grab, size_t seed = 0);

// Watches every key of the desktop without taking it, and keeps the grabbed combinations from
// the focused window.
//
// Contract: main thread. Events arrive on the main thread in the order they happened. Watching
// never hides a key from other programs; only grabbed combinations are withheld, and a grabbed
// key that the handler declines is handed on to the focused window.
class KeyboardTap {
public:
    // Returns false for a grabbed key down that should reach the focused window after all.
    using Handler = std::function<bool(const KeyEvent&)>;

    virtual ~KeyboardTap() = default;

    // Connects to the desktop; false when it cannot yet (no display, no input extension).
    virtual bool start(Handler handler) = 0;
    virtual bool isRunning() const = 0;
    // Replaces the set of withheld combinations.
    virtual void setGrabs(const QSet<KeyGrab>& grabs) = 0;
    // Whether the keyboard has a key for this code at all.
    virtual bool canWatch(qint64 keyCode) const = 0;
    // The keys it keeps track of now: held modifiers and held grabbed keys, never anything typed.
    virtual QSet<qint64> heldKeys() const = 0;

    // The X11 desktop named by DISPLAY.
    static std::unique_ptr<KeyboardTap> desktop();
};

// The program's key codes and X keysyms. Pure.
namespace KeyCodes {
std::optional<qint64> fromKeysym(quint32 keysym);
// The keysyms that give the code, the usual one first.
QList<quint32> keysyms(qint64 keyCode);
// The flag bits a modifier key holds while down (left/right and device-independent); 0 for others.
quint64 modifierBits(qint64 keyCode);
} // namespace KeyCodes

} // namespace talvoren

#pragma once

#include <QList>
#include <QString>

namespace talvoren {

// One key press made by the program: a key with the modifiers held for it.
struct KeyStroke {
    enum class Key { v, c, backspace, insert };
    Key key = Key::v;
    bool control = false;
    bool shift = false;
    friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// Key presses sent to the focused application as if typed.
//
// Contract: main thread only. Unavailable where the display cannot take synthetic input (no X
// display, no XTest, or a Wayland session without it); then nothing is sent. Each stroke is a
// key-down and a key-up carrying exactly its own modifiers: modifiers the user (or the talk key)
// still holds are let go first and not pressed again, since a synthetic press could outlive the
// real key and leave the modifier stuck. Sending never blocks for long.
class SyntheticKeys {
public:
    virtual ~SyntheticKeys() = default;

    virtual bool isAvailable() const = 0;
    // Sends the strokes one after another, in order; false when nothing could be sent.
    virtual bool send(const QList<KeyStroke>& strokes) = 0;
};

namespace SyntheticKeyboards {
// The X display's XTest extension, opened on first use. Lives as long as the process.
SyntheticKeys& system();
} // namespace SyntheticKeyboards

} // namespace talvoren

#pragma once

#include "platform/SyntheticKeys.h"

namespace talvoren {

// Synthetic key presses through the XTest extension of the display named by DISPLAY, on a
// connection of its own opened on first use.
class XTestKeys final : public SyntheticKeys {
public:
    XTestKeys();
    ~XTestKeys() override;
    XTestKeys(const XTestKeys&) = delete;
    XTestKeys& operator=(const XTestKeys&) = delete;

    bool isAvailable() const override;
    bool send(const QList<KeyStroke>& strokes) override;

private:
    struct Private;
    Private* d;
};

// The key events this process itself makes through XTest (pastes, copies, deletes, a declined
// shortcut typed again), so that the key watcher does not take them for the user's: a synthetic
// Control must not read as the user holding Control. Main thread.
namespace OwnSyntheticKeys {
// Notes a press or release of the X key code about to be sent.
void sent(int xcode, bool press);
// True, and forgotten, when a press or release of `xcode` is one this process sent within the
// last second (events that the server never delivered are forgotten then too).
bool take(int xcode, bool press);
} // namespace OwnSyntheticKeys

} // namespace talvoren

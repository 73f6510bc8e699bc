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

} // namespace talvoren

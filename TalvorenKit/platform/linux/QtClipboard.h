#pragma once

#include "platform/Clipboard.h"

namespace talvoren {

// The X11 or Wayland clipboard as QGuiApplication's QClipboard sees it.
class QtClipboard final : public Clipboard {
public:
    bool isAvailable() const override;
    std::optional<QString> text() const override;
};

} // namespace talvoren

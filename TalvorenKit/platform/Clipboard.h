#pragma once

#include <QString>

#include <optional>

namespace talvoren {

// Read access to the plain text on the system clipboard (the one pasting uses, not the selection).
//
// Contract: call on the GUI thread; the desktop's clipboard belongs to it. The clipboard is unavailable
// in a process without a GUI application and from any other thread: it then holds no text. Reading
// never blocks for long and never fails.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    virtual bool isAvailable() const = 0;
    // The clipboard's plain text; no value when it holds no text or is unavailable.
    virtual std::optional<QString> text() const = 0;
};

namespace Clipboards {
// The desktop's clipboard, through Qt's platform integration. Lives as long as the process.
Clipboard& system();
} // namespace Clipboards

} // namespace talvoren

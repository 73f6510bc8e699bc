#pragma once

#include "platform/Accessibility.h"

namespace talvoren {

class X11Workspace;

// Other applications' accessibility trees over AT-SPI 2, with window titles and screens from
// the X11 display. Trusted while the AT-SPI bus answers and the display is reachable.
//
// Every libatspi call and every message it handles runs on its own thread (AtspiThread); the
// elements hand their reads there and wait at most a few messaging time-outs, so an application
// that stops answering costs the read, never this program's main loop.
class AtspiAccessibility final : public Accessibility {
public:
    explicit AtspiAccessibility(X11Workspace& workspace);

    bool isTrusted() const override;
    std::shared_ptr<AccessibleElement> applicationElement(qint64 processIdentifier) override;
    QList<QRectF> screenFrames() const override;
    bool hidesItsFields(qint64 processIdentifier) override;

private:
    X11Workspace& m_workspace;
    // The last process looked for and found missing from a bus that answered.
    qint64 m_missing = -1;
};

} // namespace talvoren

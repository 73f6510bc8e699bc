#pragma once

#include "platform/Accessibility.h"

namespace talvoren {

class X11Workspace;

// Other applications' accessibility trees over AT-SPI 2, with window titles and screens from
// the X11 display. Trusted while the AT-SPI bus answers and the display is reachable.
//
// libatspi has one process-wide call time-out, so setMessagingTimeout on any element sets it
// for all. Main thread only.
class AtspiAccessibility final : public Accessibility {
public:
    explicit AtspiAccessibility(X11Workspace& workspace);

    bool isTrusted() const override;
    std::shared_ptr<AccessibleElement> applicationElement(qint64 processIdentifier) override;
    QList<QRectF> screenFrames() const override;

private:
    bool ensureStarted();

    X11Workspace& m_workspace;
    bool m_started = false;
};

} // namespace talvoren

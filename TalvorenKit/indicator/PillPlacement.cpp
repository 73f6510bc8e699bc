/*
 * Picks a screen and computes the panel's top-left from it. A caret that intersects a screen wins;
 * otherwise the pointer's screen is used, then the first listed. The island style hangs from the
 * frame's top, other styles sit above the available area's bottom.
 */
#include "indicator/PillPlacement.h"

#include <algorithm>

namespace talvoren::PillPlacement {

std::optional<Result> origin(const std::optional<QRectF>& anchor, const QList<Screen>& screens,
                             QPointF cursor, IndicatorStyle style, QSizeF panel) {
    const double w = panel.width();
    const double h = panel.height();
    if (anchor) {
        for (const Screen& screen : screens) {
            if (!screen.frame.intersects(*anchor)) continue;
            const QRectF& v = screen.available;
            // The indicator 10 points below the caret, or above it when it would leave the screen.
            double indicatorTop = anchor->bottom() + caretGap;
            if (indicatorTop + indicatorHeight > v.bottom())
                indicatorTop = anchor->top() - caretGap - indicatorHeight;
            // Converts the indicator's top to the panel's: caret bottom 500 gives 510, and a
            // 330-high panel starts at 510 + 32 + 22 - 330 = 234.
            const double top = indicatorTop + indicatorHeight + bottomInset - h;
            // Caret left 500 gives x 430, so the indicator starts at 470; the lower bound keeps it
            // 8 inside the left edge.
            double x = std::max(anchor->left() - leadingInset - 30, v.left() - leadingInset + 8);
            x = std::min(x, v.right() - w);
            return Result{{x, top}, std::nullopt};
        }
    }
    const Screen* chosen = nullptr;
    for (const Screen& screen : screens) {
        if (screen.frame.contains(cursor)) {
            chosen = &screen;
            break;
        }
    }
    if (!chosen && !screens.isEmpty()) chosen = &screens.first();
    if (!chosen) return std::nullopt;
    const QRectF& v = chosen->available;
    const QRectF& f = chosen->frame;
    if (style != IndicatorStyle::island)
        return Result{{v.center().x() - w / 2, v.bottom() - 6 - h}, std::nullopt};
    // Measured from the panel's own top: a 28 bar and a 32 cut-out give 38.
    const double inset = std::max(v.top() - f.top(), chosen->safeTop) + 6;
    return Result{{f.center().x() - w / 2, f.top()}, inset};
}

} // namespace talvoren::PillPlacement

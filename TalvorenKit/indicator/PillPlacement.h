#pragma once

#include "indicator/IndicatorTypes.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace talvoren {

// Where the indicator panel goes for a take. Global screen coordinates with Qt's orientation
// (origin at the primary screen's top-left, y down). Pure.
namespace PillPlacement {

// The indicator's fixed geometry inside the panel that the caret placement relies on.
inline constexpr double bottomInset = 22;
inline constexpr double leadingInset = 40;
inline constexpr double indicatorHeight = 32;
inline constexpr double caretGap = 10;

struct Screen {
    QRectF frame;
    QRectF available;   // without panels and docks
    double safeTop = 0; // a display cut-out at the top edge, if any
};

struct Result {
    QPointF topLeft;
    std::optional<double> topInset; // set for the island style hanging from the top edge
    friend bool operator==(const Result&, const Result&) = default;
};

// The panel's top-left for a panel of `panel` size. `screens` lists the primary screen first;
// none when there is no screen at all (the panel then stays where it is).
std::optional<Result> origin(const std::optional<QRectF>& anchor, const QList<Screen>& screens,
                             QPointF cursor, IndicatorStyle style, QSizeF panel);

} // namespace PillPlacement

} // namespace talvoren

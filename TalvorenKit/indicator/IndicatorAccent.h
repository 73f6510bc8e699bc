#pragma once

#include "indicator/IndicatorTypes.h"
#include "settings/SharedTypes.h"
#include "settings/UserTheme.h"

#include <QColor>
#include <QString>

#include <array>
#include <optional>

namespace talvoren {

// The one accent colour of every indicator style, by dictation mode, colour theme and error.
namespace IndicatorAccent {

// The moving palette of the fluid theme, in sRGB components.
const std::array<QColor, 5>& fluidStops();

// The accent at `seconds` since 1 January 2001 UTC (the fluid theme moves with it); `custom` is
// the user's own theme, read only for the custom theme.
QColor color(DictationMode mode, IndicatorTheme theme, bool error, const UserTheme& custom, double seconds);
// The same with the shared settings' custom theme and the current time.
QColor color(DictationMode mode, IndicatorTheme theme, bool error);
// The fluid palette at phase `t` (one cycle per unit).
QColor fluid(double t);
// A colour text of a user theme as a colour; none when it does not read.
std::optional<QColor> parseHex(const QString& text);
// The shared settings' custom theme (main thread).
UserTheme customTheme();

} // namespace IndicatorAccent

} // namespace talvoren

#pragma once

#include "indicator/AudioMeter.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

class QPainter;
class QDateTime;

namespace talvoren {

// The dot wave of the halo: fifteen bars that follow the voice while listening and a soft
// highlight sweeping across while thinking. One drawing pass per frame.
namespace DotWave {

enum class Mode { listening, thinking };

inline constexpr int barCount = 15;
inline constexpr double width = 87;

struct Bar {
    double height = 0; // fraction of the wave's height
    double opacity = 0;
};

// Bar `i` at `time` seconds (0 holds the motion still).
Bar bar(Mode mode, int i, double time, double level, const AudioMeter::Bands& bands);
// The colour of bar `i`: the fluid palette when `fluid`, else the accent for the middle five.
QColor barColor(int i, double time, const QColor& accent, bool fluid);
// Draws the wave with its left edge at `origin.x()` in a box `height` tall whose top is `origin.y()`.
void paint(QPainter& painter, QPointF origin, double height, Mode mode, double time, double level,
           const AudioMeter::Bands& bands, const QColor& accent, bool fluid);

} // namespace DotWave

// The check mark of the done state, drawing itself with one stroke.
namespace DrawnCheck {

inline constexpr double size = 12;
inline constexpr double drawSeconds = 0.35;

// The drawn fraction `elapsed` seconds after the check appeared (ease-out).
double progressAt(double elapsed);
// The stroke trimmed to `progress`, in the check's 12 × 12 space.
QVector<QPointF> stroke(double progress);
void paint(QPainter& painter, QPointF topLeft, const QColor& color, double progress);

} // namespace DrawnCheck

// The "m:ss" time of a take from its start to `now`; minutes are not wrapped into hours.
QString elapsedText(const QDateTime& startedAt, const QDateTime& now);

} // namespace talvoren

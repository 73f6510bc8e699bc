/*
 * Computes and paints the small moving parts of the indicator: a wave of bars, a check mark that
 * draws itself and a running time text. Shapes and colours follow from the time or progress passed
 * in, with no state kept between frames, and the paint functions turn those results into bars and
 * strokes.
 */
#include "indicator/IndicatorDrawings.h"

#include "indicator/IndicatorAccent.h"
#include "indicator/IndicatorPaint.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace talvoren {

namespace DotWave {

Bar bar(Mode mode, int i, double time, double level, const AudioMeter::Bands& bands) {
    const double base = 1.0 - std::abs(i - 7) / 7.0;
    if (mode == Mode::thinking) {
        // p runs from -0.2 to 1.2 in about 1.56 s. The highlight reaches 0.2 to either side, so it
        // starts and ends outside the row and its restart does not show; at time 0 every bar rests
        // at height 0.18.
        const double p = std::fmod(0.9 * time, 1.4) - 0.2;
        const double x = std::max(0.0, 1.0 - 5.0 * std::abs(i / 14.0 - p));
        return {0.18 + 0.22 * x, 0.3 + 0.7 * x};
    }
    const double b = i <= 4 ? bands[2] : i <= 9 ? bands[0] : bands[1];
    const double shape = 0.25 + 0.75 * std::pow(base, 1.2);
    const double wobble = 0.72 + 0.28 * std::sin(0.9 * i + 4.2 * time) * std::cos(1.7 * time - 0.5 * i);
    const double amp = level * shape * (0.8 + 0.2 * b) * wobble;
    const double idle = 0.13 + 0.08 * (0.5 + 0.5 * std::sin(2.2 * time - 0.45 * i));
    // Quiet bars still sway between 0.13 and 0.21; the voice takes over once 1.9 * amp exceeds
    // that, and loud input stops at full height.
    const double h = std::min(1.0, std::max(idle, 1.9 * amp));
    return {h, 0.55 + 0.45 * std::min(1.0, 1.5 * h)};
}

QColor barColor(int i, double time, const QColor& accent, bool fluid) {
    if (fluid) return IndicatorAccent::fluid((i / 15.0) * 0.45 + time * 0.085);
    const double base = 1.0 - std::abs(i - 7) / 7.0;
    return base > 0.7 ? accent : QColor(Qt::white);
}

void paint(QPainter& painter, QPointF origin, double height, Mode mode, double time, double level,
           const AudioMeter::Bands& bands, const QColor& accent, bool fluid) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < barCount; ++i) {
        const Bar b = bar(mode, i, time, level, bands);
        // A bar is at least as tall as it is wide, so a quiet one becomes a round dot.
        const double h = std::max(3.0, b.height * height);
        const QRectF rect(origin.x() + 6.0 * i, origin.y() + (height - h) / 2, 3, h);
        painter.setBrush(IndicatorPaint::withAlpha(barColor(i, time, accent, fluid), b.opacity));
        painter.drawRoundedRect(rect, 1.5, 1.5);
    }
    painter.restore();
}

} // namespace DotWave

namespace DrawnCheck {

double progressAt(double elapsed) {
    const double u = std::clamp(elapsed / drawSeconds, 0.0, 1.0);
    return 1.0 - (1.0 - u) * (1.0 - u); // ease-out
}

QVector<QPointF> stroke(double progress) {
    const QPointF a(1.5, 6.5), b(4.8, 9.6), c(10.5, 2.5);
    const double first = std::hypot(b.x() - a.x(), b.y() - a.y());
    const double second = std::hypot(c.x() - b.x(), c.y() - b.y());
    // The two legs measure about 4.53 and 9.11, so half progress gives 6.82: the whole first leg
    // and a quarter of the second.
    const double length = std::clamp(progress, 0.0, 1.0) * (first + second);
    if (length <= 0) return {};
    if (length <= first) return {a, a + (b - a) * (length / first)};
    return {a, b, b + (c - b) * ((length - first) / second)};
}

void paint(QPainter& painter, QPointF topLeft, const QColor& color, double progress) {
    const QVector<QPointF> points = stroke(progress);
    // Has to come before points.first(), which needs a point to return; zero progress gives none.
    if (points.size() < 2) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath path(topLeft + points.first());
    for (qsizetype k = 1; k < points.size(); ++k)
        path.lineTo(topLeft + points[k]);
    painter.drawPath(path);
    painter.restore();
}

} // namespace DrawnCheck

QString elapsedText(const QDateTime& startedAt, const QDateTime& now) {
    // A start later than now counts as zero. 125 s reads 2:05, and 3725 s reads 62:05.
    const qint64 seconds = std::max<qint64>(0, startedAt.msecsTo(now) / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace talvoren

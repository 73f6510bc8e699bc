#include "indicator/ExpressiveIndicator.h"

#include "indicator/FrameClock.h"
#include "indicator/IndicatorDrawings.h"
#include "indicator/IndicatorPaint.h"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace talvoren {

namespace {

using Kind = PillModel::Phase::Kind;
namespace Paint = IndicatorPaint;

constexpr double orbSize = 38;
constexpr double orbFrame = 1.9 * orbSize;

QFont orbTimeFont() {
    return Paint::font(10, QFont::DemiBold, true);
}
QFont islandTimeFont() {
    return Paint::font(11, QFont::Medium, true);
}

double islandWidth(bool locked, const QString& time) {
    double width = 16 + 7 + 10 + (18 * 2.5 + 17 * 2.5) + 16;
    if (locked)
        width += 10 + std::max(Paint::textWidth(islandTimeFont(), time),
                               Paint::textWidth(islandTimeFont(), QStringLiteral("0:00")));
    return std::ceil(width);
}

} // namespace

ExpressiveIndicator::ExpressiveIndicator(PillModel& model, IndicatorStyle style, FrameClock& clock,
                                         bool reduceMotion, QWidget* parent)
    : IndicatorView(model, clock, reduceMotion, parent), m_style(style) {
    m_halo.follow(model, clock.now());
}

bool ExpressiveIndicator::recording() const {
    return m_model.phase().is(Kind::recording);
}

QSizeF ExpressiveIndicator::recordingSize(IndicatorStyle style, bool locked) {
    switch (style) {
    case IndicatorStyle::orb:
        return {orbFrame, orbFrame};
    case IndicatorStyle::island:
        return {islandWidth(locked, QStringLiteral("0:00")), 34};
    case IndicatorStyle::bars:
        return {14 + 9 * 4.5 + 8 * 4 + 14, 36};
    default:
        return {200, 40};
    }
}

QSizeF ExpressiveIndicator::contentSize() const {
    if (!recording()) return m_halo.size(m_model, m_clock.now());
    if (m_style == IndicatorStyle::island)
        return {islandWidth(m_model.locked(), elapsedText(m_model.startedAt(), m_clock.now())), 34};
    return recordingSize(m_style, m_model.locked());
}

bool ExpressiveIndicator::animating() const {
    return recording() || m_halo.animating(m_model, m_clock.now());
}

void ExpressiveIndicator::phaseChanged() {
    m_halo.follow(m_model, now());
    updateGeometry();
}

double ExpressiveIndicator::islandBarHeight(int i, double t, double level) {
    const double h = 18 * std::sin(M_PI * (i + 1) / 19.0) * (0.15 + 0.85 * level) *
                     (0.35 + 0.65 * std::abs(std::sin(0.9 * i + 6.3 * t) * std::cos(0.4 * i + 2.1 * t)));
    return std::max(2.5, h);
}

double ExpressiveIndicator::barsHeight(int i, double t, double level, const AudioMeter::Bands& bands) {
    const double band = i <= 2 ? bands[0] : i <= 5 ? bands[1] : bands[2];
    return std::max(5.0, 24 * (0.15 + (0.4 * band + 0.6 * level) * (1 - std::abs(i - 4) / 5.0) *
                                          (0.55 + 0.45 * std::sin(1.3 * i + 8 * t))));
}

QVector<QPointF> ExpressiveIndicator::linePoints(double width, double height, double t, double level) {
    QVector<QPointF> points;
    const double mid = height / 2;
    const double amp = 0.08 + 0.92 * level;
    for (double x = 0; x <= width; x += 2) {
        const double env = std::pow(std::sin(M_PI * x / width), 1.4);
        const double y =
            mid + mid * 0.9 * env * amp * std::sin(0.075 * x + 7 * t) * std::sin(0.021 * x - 2.6 * t);
        points.append({x, std::isfinite(y) ? y : mid});
    }
    return points;
}

double ExpressiveIndicator::orbScale(double t, double level) {
    return 1 + 0.28 * level + 0.02 * std::sin(2.4 * t);
}

void ExpressiveIndicator::paintContent(QPainter& painter) {
    if (!recording()) {
        m_halo.paint(painter, m_model, now(), motionTime(), accent(false), accent(true));
        return;
    }
    m_model.meter().tick(now());
    const double t = motionTime();
    const double level = m_model.meter().level;
    const QColor colour = accent(false);
    switch (m_style) {
    case IndicatorStyle::orb:
        paintOrb(painter, t, level, colour);
        break;
    case IndicatorStyle::island:
        paintIsland(painter, t, level, colour);
        break;
    case IndicatorStyle::bars:
        paintBars(painter, t, level, colour);
        break;
    default:
        paintLine(painter, t, level, colour);
        break;
    }
}

void ExpressiveIndicator::paintOrb(QPainter& painter, double t, double level, const QColor& accentColour) {
    const QPointF c(orbFrame / 2, orbFrame / 2);
    // The glow and the coloured shadow are soft discs drawn once per colour and size (sizes in
    // whole or half points, so the voice reuses a few dozen of them) and copied every frame.
    const QColor tone(accentColour.red() & ~3, accentColour.green() & ~3, accentColour.blue() & ~3);
    auto disc = [&painter, &c, &tone](const char* name, double radius, double opacity, double blur,
                                      double step) {
        const double r = std::round(radius / step) * step;
        const double b = std::round(blur / step) * step;
        Paint::cached(painter,
                      QStringLiteral("orb-%1-%2-%3-%4").arg(QLatin1String(name), tone.name()).arg(r).arg(b),
                      QRectF(c.x() - r - b, c.y() - r - b, 2 * (r + b), 2 * (r + b)),
                      [c, r, b, tone, opacity](QPainter& p) {
                          Paint::softDisc(p, c, r, Paint::withAlpha(tone, opacity), b);
                      });
    };
    disc("glow", 1.7 * orbSize / 2 * (0.75 + 0.45 * level), 0.18, 8, 0.5);
    const double s = orbScale(t, level);
    disc("shadow", orbSize / 2 * s, 0.55, 10 + 10 * level, 1);

    painter.save();
    painter.translate(c);
    painter.scale(s, s);
    const QRectF sphere(-orbSize / 2, -orbSize / 2, orbSize, orbSize);
    QPainterPath circle;
    circle.addEllipse(sphere);
    QRadialGradient body(QPointF(sphere.left() + 0.35 * orbSize, sphere.top() + 0.3 * orbSize),
                         0.7 * orbSize);
    body.setFocalPoint(body.center());
    body.setColorAt(0, Paint::white(0.95));
    body.setColorAt(0.5, accentColour);
    body.setColorAt(1, Paint::withAlpha(accentColour, 0.75));
    painter.fillPath(circle, body);
    QConicalGradient sheen(QPointF(0, 0), -90 * t);
    sheen.setColorAt(0, Qt::transparent);
    sheen.setColorAt(0.25, Paint::white(0.35));
    sheen.setColorAt(0.5, Qt::transparent);
    sheen.setColorAt(0.75, Paint::withAlpha(accentColour, 0.5));
    sheen.setColorAt(1, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.fillPath(circle, sheen);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QPen(Paint::white(0.35), 0.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(sphere.adjusted(0.3, 0.3, -0.3, -0.3));
    painter.restore();

    if (m_model.locked()) {
        const QString time = elapsedText(m_model.startedAt(), now());
        const double w = Paint::textWidth(orbTimeFont(), time) + 12;
        const double h = QFontMetricsF(orbTimeFont()).height() + 4;
        const QRectF label(c.x() - w / 2, c.y() + 0.9 * orbSize - h / 2, w, h);
        painter.fillPath(Paint::capsule(label), Paint::black(0.55));
        Paint::text(painter, label, orbTimeFont(), Qt::white, time, Qt::AlignCenter);
    }
}

void ExpressiveIndicator::paintIsland(QPainter& painter, double t, double level, const QColor& accentColour) {
    const QString time = elapsedText(m_model.startedAt(), now());
    const QRectF box(0, 0, islandWidth(m_model.locked(), time), 34);
    Paint::cached(painter, QStringLiteral("island"), box.adjusted(-14, -14, 14, 20), [box](QPainter& p) {
        Paint::shadow(p, box, -1, Paint::black(0.35), 12, 6);
        p.fillPath(Paint::capsule(box), Qt::black);
        p.setPen(QPen(Paint::white(0.08), 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(Paint::capsule(box.adjusted(0.25, 0.25, -0.25, -0.25)));
    });

    const double cy = box.center().y();
    double x = 16;
    const QRectF dot(x, cy - 3.5, 7, 7);
    const double dotOpacity = 0.65 + 0.35 * std::sin(4 * t);
    Paint::softDisc(painter, dot.center(), 3.5, Paint::withAlpha(accentColour, dotOpacity), 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Paint::withAlpha(accentColour, dotOpacity));
    painter.drawEllipse(dot);
    x += 7 + 10;
    for (int i = 0; i < 18; ++i) {
        const double h = islandBarHeight(i, t, level);
        const QRectF bar(x, cy - h / 2, 2.5, h);
        QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
        fill.setColorAt(0, Qt::white);
        fill.setColorAt(1, accentColour);
        painter.setBrush(fill);
        painter.drawRoundedRect(bar, 1.25, 1.25);
        x += 5;
    }
    if (m_model.locked())
        Paint::text(painter, QRectF(x - 2.5 + 10, 0, box.width(), box.height()), islandTimeFont(),
                    Paint::white(0.6), time);
}

void ExpressiveIndicator::paintBars(QPainter& painter, double t, double level, const QColor& accentColour) {
    const QSizeF size = recordingSize(IndicatorStyle::bars, false);
    const QRectF box(QPointF(0, 0), size);
    Paint::cached(painter, QStringLiteral("bars"), box.adjusted(-12, -12, 12, 16), [box](QPainter& p) {
        const QPainterPath shape = Paint::capsule(box);
        Paint::shadow(p, box, -1, Paint::black(0.3), 10, 4);
        p.fillPath(shape, QColor(40, 40, 46, 110));
        p.fillPath(shape, Paint::black(0.78));
        p.setPen(QPen(Paint::white(0.12), 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(Paint::capsule(box.adjusted(0.25, 0.25, -0.25, -0.25)));
    });
    painter.setPen(Qt::NoPen);
    const AudioMeter::Bands bands = m_model.meter().bands;
    double x = 14;
    for (int i = 0; i < 9; ++i) {
        const double h = barsHeight(i, t, level, bands);
        painter.setBrush(i == 4 ? accentColour : Paint::white(0.92));
        painter.drawRoundedRect(QRectF(x, box.center().y() - h / 2, 4.5, h), 2.25, 2.25);
        x += 8.5;
    }
}

void ExpressiveIndicator::paintLine(QPainter& painter, double t, double level, const QColor& accentColour) {
    const double w = 200;
    const double h = 40;
    const QVector<QPointF> points = linePoints(w, h, t, level);
    QPainterPath path(points.first());
    for (qsizetype k = 1; k < points.size(); ++k)
        path.lineTo(points[k]);
    QLinearGradient shading(QPointF(0, 0), QPointF(w, 0));
    shading.setColorAt(0, Paint::withAlpha(accentColour, 0));
    shading.setColorAt(0.25, accentColour);
    shading.setColorAt(0.5, Qt::white);
    shading.setColorAt(0.75, accentColour);
    shading.setColorAt(1, Paint::withAlpha(accentColour, 0));
    painter.setBrush(Qt::NoBrush);
    // The drop shadow, then the blurred glow as widening faint strokes, then the core.
    // Two wide passes stand in for the blurs: each stroke of a path this long costs real time.
    painter.setPen(QPen(Paint::black(0.1), 9, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    painter.drawPath(path);
    painter.save();
    painter.setOpacity(painter.opacity() * 0.45);
    QPen glowPen(QBrush(shading), 6, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    glowPen.setMiterLimit(10);
    painter.setPen(glowPen);
    painter.drawPath(path);
    painter.restore();
    QPen core(QBrush(shading), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    core.setMiterLimit(10);
    painter.setPen(core);
    painter.drawPath(path);
}

} // namespace talvoren

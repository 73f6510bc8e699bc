#include "indicator/ExpressiveIndicator.h"

#include "indicator/FrameClock.h"
#include "indicator/IndicatorDrawings.h"
#include "indicator/IndicatorPaint.h"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <array>
#include <cmath>
#include <functional>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvoren {

namespace {

using Kind = PillModel::Phase::Kind;
namespace Paint = IndicatorPaint;

constexpr double orbSize = 38;

// x / 255 for x in 0 … 255 · 255, rounded; a shift instead of a division per channel.
inline int div255(int x) {
    return (x + (x >> 8) + 0x80) >> 8;
}
constexpr double orbFrame = 1.9 * orbSize;

// Lays `count` pixels of `src` onto `dst`: tinted with the accent when `tinted` (`src` a white
// mask), added ("plus lighter") or over. Four pixels at a time where SSE2 is there, with the same
// rounding as one at a time, so both give the same pixels.
template <bool tinted, bool plus>
void layRow(QRgb* dst, const QRgb* src, int count, int red, int green, int blue) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i full = _mm_set1_epi16(255);
    // Memory order of a pixel: blue, green, red, alpha; alpha tinted by 255 stays as it is.
    const __m128i accent = _mm_setr_epi16(short(blue), short(green), short(red), 255, short(blue),
                                          short(green), short(red), 255);
    auto div = [half](__m128i v) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), half), 8);
    };
    auto alphas = [](__m128i v) {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    };
    for (; x + 4 <= count; x += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
        const __m128i alphaLow = alphas(_mm_unpacklo_epi8(s, zero));
        const __m128i alphaHigh = alphas(_mm_unpackhi_epi8(s, zero));
        if constexpr (tinted)
            s = _mm_packus_epi16(div(_mm_mullo_epi16(alphaLow, accent)),
                                 div(_mm_mullo_epi16(alphaHigh, accent)));
        __m128i out;
        if constexpr (plus) {
            out = _mm_adds_epu8(d, s);
        } else {
            const __m128i keptLow =
                div(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, alphaLow)));
            const __m128i keptHigh =
                div(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, alphaHigh)));
            out = _mm_add_epi8(s, _mm_packus_epi16(keptLow, keptHigh));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), out);
    }
#endif
    for (; x < count; ++x) {
        const QRgb pixel = src[x];
        const int a = qAlpha(pixel);
        if (a == 0) continue;
        int r, g, b;
        if constexpr (tinted) {
            r = div255(red * a);
            g = div255(green * a);
            b = div255(blue * a);
        } else {
            r = qRed(pixel);
            g = qGreen(pixel);
            b = qBlue(pixel);
        }
        const QRgb d = dst[x];
        if constexpr (plus) {
            dst[x] = qRgba(std::min(255, qRed(d) + r), std::min(255, qGreen(d) + g),
                           std::min(255, qBlue(d) + b), std::min(255, qAlpha(d) + a));
        } else {
            const int keep = 255 - a;
            dst[x] = qRgba(r + div255(qRed(d) * keep), g + div255(qGreen(d) * keep),
                           b + div255(qBlue(d) * keep), a + div255(qAlpha(d) * keep));
        }
    }
}

QFont orbTimeFont() {
    return Paint::font(10, QFont::DemiBold, true);
}
QFont islandTimeFont() {
    return Paint::font(11, QFont::Medium, true);
}

// The elapsed time of a hands-free take hangs in a capsule below the orb.
QRectF orbTimeLabel(const QPointF& centre, const QString& time) {
    const double w = Paint::textWidth(orbTimeFont(), time) + 12;
    const double h = QFontMetricsF(orbTimeFont()).height() + 4;
    return {centre.x() - w / 2, centre.y() + 0.9 * orbSize - h / 2, w, h};
}

// The orb's frame, taller while hands-free so the capsule below it shows whole.
double orbHeight(bool locked) {
    if (!locked) return orbFrame;
    const QRectF label = orbTimeLabel(QPointF(orbFrame / 2, orbFrame / 2), QStringLiteral("0:00"));
    return std::max(orbFrame, std::ceil(label.bottom()) + 1);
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
    m_drawingMotion.update(recording(), false, clock.seconds());
}

bool ExpressiveIndicator::recording() const {
    return m_model.phase().is(Kind::recording);
}

QSizeF ExpressiveIndicator::recordingSize(IndicatorStyle style, bool locked) {
    switch (style) {
    case IndicatorStyle::orb:
        return {orbFrame, orbHeight(locked)};
    case IndicatorStyle::island:
        return {islandWidth(locked, QStringLiteral("0:00")), 34};
    case IndicatorStyle::bars:
        return {14 + 9 * 4.5 + 8 * 4 + 14, 36};
    default:
        return {200, 40};
    }
}

QSizeF ExpressiveIndicator::contentSize() const {
    const double in = drawingIn();
    const QSizeF halo = in < 1 ? m_halo.size(m_model, m_clock.now()) : QSizeF();
    if (in <= 0) return halo;
    const QSizeF drawing = drawingSize();
    // While one drawing replaces the other, both are laid over each other, centred.
    return drawing.expandedTo(halo);
}

bool ExpressiveIndicator::animating() const {
    return recording() || m_halo.animating(m_model, m_clock.now()) ||
           m_drawingMotion.moving(m_clock.seconds());
}

void ExpressiveIndicator::phaseChanged() {
    m_halo.follow(m_model, now());
    updateGeometry();
}

void ExpressiveIndicator::follow(bool animated) {
    m_drawingMotion.update(recording(), animated && !reduceMotion(), m_clock.seconds());
    updateGeometry();
}

QSizeF ExpressiveIndicator::drawingSize() const {
    if (m_style == IndicatorStyle::island)
        return {islandWidth(m_model.locked(), elapsedText(m_model.startedAt(), m_clock.now())), 34};
    return recordingSize(m_style, m_model.locked());
}

double ExpressiveIndicator::drawingIn() const {
    // A phase change nobody has followed yet (a view drawn on its own) swaps at once.
    if (m_drawingMotion.present() != recording()) return recording() ? 1 : 0;
    // A settled spring counts as arrived, so the size stops following the other drawing.
    const double now = m_clock.seconds();
    if (!m_drawingMotion.moving(now)) return m_drawingMotion.present() ? 1 : 0;
    return m_drawingMotion.visibility(now);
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

double ExpressiveIndicator::lineY(double x, double width, double height, double t, double level) {
    const double mid = height / 2;
    if (x <= 0 || x >= width) return mid;
    const double env = std::pow(std::sin(M_PI * x / width), 1.4);
    const double amp = 0.08 + 0.92 * level;
    const double y =
        mid + mid * 0.9 * env * amp * std::sin(0.075 * x + 7 * t) * std::sin(0.021 * x - 2.6 * t);
    return std::isfinite(y) ? y : mid;
}

QVector<QPointF> ExpressiveIndicator::linePoints(double width, double height, double t, double level) {
    QVector<QPointF> points;
    for (double x = 0; x <= width; x += 2)
        points.append({x, lineY(x, width, height, t, level)});
    return points;
}

double ExpressiveIndicator::orbScale(double t, double level) {
    return 1 + 0.28 * level + 0.02 * std::sin(2.4 * t);
}

void ExpressiveIndicator::paintContent(QPainter& painter) {
    follow(false);
    const double in = drawingIn();
    const QSizeF size = contentSize();
    if (in < 1 && !recording()) {
        // The halo comes in with a fade as the drawing leaves.
        const QSizeF halo = m_halo.size(m_model, now());
        painter.save();
        painter.setOpacity(painter.opacity() * (1 - in));
        painter.translate((size.width() - halo.width()) / 2, (size.height() - halo.height()) / 2);
        m_halo.paint(painter, m_model, now(), motionTime(), accent(false), accent(true));
        painter.restore();
    }
    if (in <= 0) return;
    if (in >= 1) {
        paintDrawing(painter);
        return;
    }
    const QSizeF drawing = drawingSize();
    const double scale = 0.85 + 0.15 * in;
    painter.save();
    painter.setOpacity(painter.opacity() * in);
    painter.translate(size.width() / 2, size.height() / 2);
    painter.scale(scale, scale);
    painter.translate(-drawing.width() / 2, -drawing.height() / 2);
    paintDrawing(painter);
    painter.restore();
}

void ExpressiveIndicator::paintDrawing(QPainter& painter) {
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
    // Every layer is painted once per size step and device scale as a colourless mask (white with
    // the layer's opacity), kept, and tinted with the accent each frame: the accent moves with
    // the theme and the sizes with the voice, and painting gradients every frame costs far more
    // than copying a few small images. Size steps move an edge by well under a pixel.
    const double scale = painter.worldTransform().m11() * painter.device()->devicePixelRatioF();
    // The frame is built in device pixels around the orb's centre.
    const QRectF frame(-orbFrame / 2 - 12, -orbFrame / 2 - 12, orbFrame + 24, orbFrame + 24);
    const QSize pixels = (frame.size() * scale).toSize();
    if (m_orbFrame.size() != pixels) {
        m_orbFrame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_orbTint = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    }
    auto mask = [this, scale](const QString& key, const QRectF& area,
                              const std::function<void(QPainter&)>& draw) {
        return m_orbMasks.image(key, area, scale, draw);
    };
    const QPointF origin = -frame.topLeft() * scale;
    // A mask turned about the centre, in a scratch image of the frame's size.
    auto turned = [&](const QImage& image, const QRectF& area, double turn) -> const QImage& {
        m_orbTint.fill(Qt::transparent);
        QPainter p(&m_orbTint);
        // Clear edges all round the masks: no antialiased edge is needed.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(origin);
        p.rotate(turn);
        p.drawImage(QRectF(area.topLeft() * scale, QSizeF(image.size())), image);
        return m_orbTint;
    };
    // Lays `image` (a white mask; tinted with the accent when `tint`) onto `into` at the area's
    // place, only inside `within`: added ("plus lighter"), or over it. Plain loops over raw rows:
    // the painter's general composition of small images costs many times more.
    enum class Lay { plus, over };
    const QRgb accentRgb = accentColour.rgb();
    const int accentRed = qRed(accentRgb);
    const int accentGreen = qGreen(accentRgb);
    const int accentBlue = qBlue(accentRgb);
    auto lay = [&](QImage& into, const QImage& image, QPoint at, bool tint, Lay how, const QRect& within) {
        const QRect target = QRect(at, image.size()).intersected(into.rect()).intersected(within);
        if (target.isEmpty()) return;
        const uchar* from = image.constBits();
        const qsizetype fromStride = image.bytesPerLine();
        uchar* to = into.bits();
        const qsizetype toStride = into.bytesPerLine();
        // One loop for each way of laying, chosen before the rows, not tested at each pixel.
        auto rows = [&](auto tinted, auto plus) {
            for (int y = target.top(); y <= target.bottom(); ++y) {
                const auto* src = reinterpret_cast<const QRgb*>(from + (y - at.y()) * fromStride) - at.x();
                auto* dst = reinterpret_cast<QRgb*>(to + y * toStride);
                layRow<decltype(tinted)::value, decltype(plus)::value>(dst + target.left(),
                                                                       src + target.left(), target.width(),
                                                                       accentRed, accentGreen, accentBlue);
            }
        };
        if (tint && how == Lay::plus)
            rows(std::true_type{}, std::true_type{});
        else if (tint)
            rows(std::true_type{}, std::false_type{});
        else if (how == Lay::plus)
            rows(std::false_type{}, std::true_type{});
        else
            rows(std::false_type{}, std::false_type{});
    };
    auto place = [&](const QRectF& area) { return (origin + area.topLeft() * scale).toPoint(); };
    auto disc = [&](const char* name, double radius, double opacity, double blur, double step,
                    double blurStep = 0) {
        const double r = std::round(radius / step) * step;
        if (blurStep <= 0) blurStep = step;
        const double b = std::round(blur / blurStep) * blurStep;
        const QRectF area(-r - b, -r - b, 2 * (r + b), 2 * (r + b));
        return std::pair(
            mask(QStringLiteral("%1-%2-%3").arg(QLatin1String(name)).arg(qRound(r * 64)).arg(qRound(b * 64)),
                 area,
                 [r, b, opacity](QPainter& p) {
                     Paint::softDisc(p, QPointF(0, 0), r, Paint::white(opacity), b);
                 }),
            area);
    };
    // Whole points of radius, two of blur: steps these wide edges do not show, and few enough
    // that every size the voice reaches stays cached.
    const auto glow = disc("glow", 1.7 * orbSize / 2 * (0.75 + 0.45 * level), 0.18, 8, 1);
    const double s = orbScale(t, level);
    const auto shadow = disc("shadow", orbSize / 2 * s, 0.55, 10 + 10 * level, 1, 2);

    const double step = std::round(s * 64) / 64;
    const QRectF box(-orbSize / 2 * step - 1, -orbSize / 2 * step - 1, orbSize * step + 2,
                     orbSize * step + 2);
    // In 64ths, whole numbers: cheaper to write out each frame than the decimal.
    const QString size = QString::number(qRound(step * 64));
    const QRectF sphere(-orbSize / 2, -orbSize / 2, orbSize, orbSize);
    // The body's gradient runs from white to the accent and fades a little at the edge: its
    // accent share and its white share, each a mask.
    auto bodyMask = [&](const char* name, std::array<double, 3> alphas) {
        return mask(QStringLiteral("body-%1-").arg(QLatin1String(name)) + size, box,
                    [step, sphere, alphas](QPainter& p) {
                        p.scale(step, step);
                        QRadialGradient fill(
                            QPointF(sphere.left() + 0.35 * orbSize, sphere.top() + 0.3 * orbSize),
                            0.7 * orbSize);
                        fill.setFocalPoint(fill.center());
                        fill.setColorAt(0, Paint::white(alphas[0]));
                        fill.setColorAt(0.5, Paint::white(alphas[1]));
                        fill.setColorAt(1, Paint::white(alphas[2]));
                        QPainterPath circle;
                        circle.addEllipse(sphere);
                        p.fillPath(circle, fill);
                    });
    };
    // The sheen's light stop (white) and its coloured stop (the accent), each a mask at angle 0.
    auto sheenMask = [&](const char* name, double lightAlpha, double colourAlpha) {
        return mask(QStringLiteral("sheen-%1-").arg(QLatin1String(name)) + size, box,
                    [step, sphere, lightAlpha, colourAlpha](QPainter& p) {
                        p.scale(step, step);
                        QConicalGradient light(QPointF(0, 0), 0);
                        light.setColorAt(0, Qt::transparent);
                        light.setColorAt(0.25, Paint::white(lightAlpha));
                        light.setColorAt(0.5, Qt::transparent);
                        light.setColorAt(0.75, Paint::white(colourAlpha));
                        light.setColorAt(1, Qt::transparent);
                        QPainterPath circle;
                        circle.addEllipse(sphere);
                        p.fillPath(circle, light);
                    });
    };
    const QImage bodyColour = bodyMask("accent", {0, 1, 0.75});
    const QImage bodyLight = bodyMask("white", {0.95, 0, 0});
    const QImage sheenColour = sheenMask("accent", 0, 0.5);
    const QImage sheenLight = sheenMask("white", 0.35, 0);
    const QImage rim = mask(QStringLiteral("rim-") + size, box, [step, sphere](QPainter& p) {
        p.scale(step, step);
        p.setPen(QPen(Paint::white(0.35), 0.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(sphere.adjusted(0.3, 0.3, -0.3, -0.3));
    });
    // The sheen turns a quarter turn a second.
    const double turn = std::fmod(90 * t, 360.0);

    // Glow and shadow under the sphere; the sphere's own layers added together, as the sheen is
    // laid on with "plus lighter"; then the rim.
    // Only the sphere's box holds the sphere, the turned sheen included (a disc turned about its
    // own centre stays in place).
    const QRect all = m_orbFrame.rect();
    const QRect sphereBox = QRect(place(box), bodyColour.size()).adjusted(-1, -1, 1, 1);
    m_orbFrame.fill(Qt::transparent);
    lay(m_orbFrame, glow.first, place(glow.second), true, Lay::plus, all);
    lay(m_orbFrame, shadow.first, place(shadow.second), true, Lay::over, all);
    // The sheen's two stops are laid together first and turned once.
    if (m_orbSheen.size() != sheenColour.size())
        m_orbSheen = QImage(sheenColour.size(), QImage::Format_ARGB32_Premultiplied);
    m_orbSheen.fill(Qt::transparent);
    lay(m_orbSheen, sheenColour, {0, 0}, true, Lay::plus, m_orbSheen.rect());
    lay(m_orbSheen, sheenLight, {0, 0}, false, Lay::plus, m_orbSheen.rect());
    if (m_orbSphere.size() != pixels) m_orbSphere = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_orbSphere.fill(Qt::transparent);
    lay(m_orbSphere, bodyColour, place(box), true, Lay::plus, sphereBox);
    lay(m_orbSphere, bodyLight, place(box), false, Lay::plus, sphereBox);
    lay(m_orbSphere, turned(m_orbSheen, box, turn), {0, 0}, false, Lay::plus, sphereBox);
    lay(m_orbSphere, rim, place(box), false, Lay::over, sphereBox);
    lay(m_orbFrame, m_orbSphere, {0, 0}, false, Lay::over, sphereBox);
    painter.drawImage(QRectF(c + frame.topLeft(), QSizeF(pixels) / scale), m_orbFrame);

    if (m_model.locked()) {
        const QString time = elapsedText(m_model.startedAt(), now());
        const QRectF label = orbTimeLabel(c, time);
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

// The line is a graph of x, so each pass is a band of columns whose height follows the slope
// (a stroke's width measured across the curve): painted straight into an image a column at a
// time, which costs a fraction of rasterising three wide antialiased strokes every frame.
void ExpressiveIndicator::paintLine(QPainter& painter, double t, double level, const QColor& accentColour) {
    constexpr double w = 200;
    constexpr double h = 40;
    constexpr double pad = 6; // room for the widest pass above, below and beyond the ends
    const double scale = painter.worldTransform().m11() * painter.device()->devicePixelRatioF();
    const int columns = static_cast<int>(std::ceil((w + 2 * pad) * scale));
    const int rows = static_cast<int>(std::ceil((h + 2 * pad) * scale));
    if (m_lineImage.width() != columns || m_lineImage.height() != rows)
        m_lineImage = QImage(columns, rows, QImage::Format_ARGB32_Premultiplied);
    m_lineImage.fill(Qt::transparent);

    // The shading across the width, looked up per column.
    const QRgb key = accentColour.rgba();
    if (m_lineShadingKey != key || m_lineShading.size() != columns) {
        m_lineShadingKey = key;
        QImage row(columns, 1, QImage::Format_ARGB32_Premultiplied);
        row.fill(Qt::transparent);
        QLinearGradient shading(QPointF(pad * scale, 0), QPointF((pad + w) * scale, 0));
        shading.setColorAt(0, Paint::withAlpha(accentColour, 0));
        shading.setColorAt(0.25, accentColour);
        shading.setColorAt(0.5, Qt::white);
        shading.setColorAt(0.75, accentColour);
        shading.setColorAt(1, Paint::withAlpha(accentColour, 0));
        QPainter p(&row);
        p.fillRect(row.rect(), shading);
        p.end();
        // Premultiplied, as the frame is.
        const auto* shades = reinterpret_cast<const QRgb*>(row.constScanLine(0));
        m_lineShading = QVector<QRgb>(shades, shades + columns);
    }

    // The curve at every column edge, each shared by two columns.
    const double step = 1 / scale;
    m_lineEdges.resize(columns + 1);
    for (int c = 0; c <= columns; ++c)
        m_lineEdges[c] = lineY(c / scale - pad, w, h, t, level);
    // The share of pixel row [r, r + 1) inside [top, bottom).
    auto cover = [](float top, float bottom, int r) {
        return std::clamp(std::min(bottom, r + 1.0f) - std::max(top, float(r)), 0.0f, 1.0f);
    };
    // The glow is the 5 pt stroke blurred with radius 5: across the curve, the share of a
    // Gaussian of that deviation that falls on the stroke; along it, the same past the round caps.
    constexpr float glowWidth = 5, glowBlur = 5;
    auto blurred = [](float from, float to) {
        const auto phi = [](float z) { return 0.5f * (1 + std::erf(z / (glowBlur * float(M_SQRT2)))); };
        return phi(to) - phi(from);
    };
    uchar* bits = m_lineImage.bits();
    const qsizetype stride = m_lineImage.bytesPerLine();
    for (int c = 0; c < columns; ++c) {
        const double x = (c + 0.5) / scale - pad;
        const double y0 = m_lineEdges[c];
        const double y1 = m_lineEdges[c + 1];
        const double y = (y0 + y1) / 2;
        const double slope = (y1 - y0) / step;
        const float stretch = float(std::sqrt(1 + slope * slope) * scale);
        // Caps: the shadow and glow reach half their width past the ends.
        const bool inside = x >= 0 && x <= w;
        const float shadowHalf = (x >= -4.5 && x <= w + 4.5) ? 4.5f * stretch : 0;
        const float along = blurred(float(-x) - glowWidth / 2, float(w - x) + glowWidth / 2);
        const float glowReach = (glowWidth / 2 + 2 * glowBlur) * stretch;
        const float coreHalf = inside ? 1.1f * stretch : 0;
        const float centre = float((y + pad) * scale);
        const QRgb shade = m_lineShading[c];
        const float shadeAlpha = qAlpha(shade) / 255.0f;
        const float red = qRed(shade);
        const float green = qGreen(shade);
        const float blue = qBlue(shade);
        const float reach = std::max(shadowHalf, glowReach);
        const int first = std::max(0, int(std::floor(centre - reach)));
        const int last = std::min(rows - 1, int(std::ceil(centre + reach)));
        for (int r = first; r <= last; ++r) {
            // A faded stretch of the line casts a faded shadow.
            const float shadow = 0.1f * shadeAlpha * cover(centre - shadowHalf, centre + shadowHalf, r);
            const float core = cover(centre - coreHalf, centre + coreHalf, r);
            const float across = (r + 0.5f - centre) / stretch; // points from the curve
            const float glow = along * blurred(across - glowWidth / 2, across + glowWidth / 2);
            // The core over the glow, both in the shading; the shadow below them.
            const float lit = core + glow * (1 - core);
            const float over = 1 - lit * shadeAlpha;
            const float alpha = lit * shadeAlpha + shadow * over;
            reinterpret_cast<QRgb*>(bits + r * stride)[c] =
                qRgba(int(lit * red + 0.5f), int(lit * green + 0.5f), int(lit * blue + 0.5f),
                      int(255 * alpha + 0.5f));
        }
    }
    painter.drawImage(QRectF(-pad, -pad, columns / scale, rows / scale), m_lineImage);
}

} // namespace talvoren

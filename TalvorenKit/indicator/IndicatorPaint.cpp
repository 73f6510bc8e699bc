/*
 * Supplies the drawing helpers of the indicator: fonts, colours, soft shadows and glows, symbols
 * and rows of items. Costly drawings are rendered once into a transparent image at the device's
 * scale and then copied, through one of three stores: the application's pixmap cache, an
 * ImageCache that gives up its least recently used entry, or a Layer that holds a single picture
 * until its version, area or scale changes. Rows are measured and painted by two functions that
 * have to agree on padding and spacing.
 */
#include "indicator/IndicatorPaint.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QPixmapCache>
#include <QRadialGradient>
#include <QSet>

#include <bit>
#include <cmath>

namespace talvoren::IndicatorPaint {

// The size is rounded to whole pixels (12.6 becomes 13) and held at 1 or more, since Qt does not
// accept a pixel size of zero.
QFont font(double pointSize, QFont::Weight weight, bool monospacedDigits) {
    QFont f;
    // The design's points are the panel's pixels at scale 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pointSize))));
    f.setWeight(weight);
    // Qt 6.4 cannot ask for tabular figures; the desktop sans fonts draw equal-width digits already.
    Q_UNUSED(monospacedDigits);
    return f;
}

QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}
QColor black(double opacity) {
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity));
}

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with opacity
// 0.4 ends at 0.2.
QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0) * color.alphaF()));
    return color;
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    // Half the shorter side makes the ends full semicircles, whichever way the rectangle lies.
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Builds the blur from eight stacked shapes, each with a tenth of the colour's alpha. Where all
// eight overlap, an opaque colour covers about 57 %, and the cover thins out towards `radius`
// beyond the edge. A negative `corner` asks for a capsule.
void shadow(QPainter& painter, const QRectF& rect, double corner, const QColor& color, double radius,
            double dy) {
    painter.save();
    painter.setPen(Qt::NoPen);
    // Plain grown shapes, no path arithmetic: this runs every frame.
    const int layers = 8;
    const QRectF moved = rect.translated(0, dy);
    for (int i = layers; i >= 1; --i) {
        const double spread = radius * i / layers;
        const QRectF grown = moved.adjusted(-spread, -spread, spread, spread);
        painter.setBrush(withAlpha(color, 0.8 / layers));
        if (corner < 0) {
            const double r = std::min(grown.width(), grown.height()) / 2;
            painter.drawRoundedRect(grown, r, r);
        } else {
            // The corner grows with the spread, so the outlines stay concentric with the original
            // shape.
            painter.drawRoundedRect(grown, corner + spread, corner + spread);
        }
    }
    painter.restore();
}

namespace {
QString bits(double value) {
    return QString::number(std::bit_cast<quint64>(value), 36);
}

// Fills a cleared layer with `draw`'s drawing of `area` at `deviceScale`.
void drawLayer(QPaintDevice& layer, const QRectF& area, double deviceScale,
               const std::function<void(QPainter&)>& draw) {
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling comes first so that the translation counts in the area's units: at scale 2 with an
    // area starting at (10, 5), the point (11, 5) lands on pixel (2, 0).
    p.scale(deviceScale, deviceScale);
    p.translate(-area.topLeft());
    draw(p);
}
} // namespace

namespace {
// The keys put in the shared cache (the main thread's only), so that ours alone can be removed.
QSet<QString>& cachedKeys() {
    // A key may stay here after Qt has evicted its pixmap to save space; removing such a key from
    // the cache later does nothing.
    static QSet<QString> keys;
    return keys;
}
} // namespace

// On a hit `draw` is not called, so `key` has to name everything the picture depends on besides
// the area's size and the scale. The area's position is not part of the key: the same pixmap
// serves wherever the area lies.
QPixmap cachedPixmap(const QString& key, const QRectF& area, double deviceScale,
                     const std::function<void(QPainter&)>& draw) {
    // toSize rounds to the nearest pixel, and the extra pixel keeps a fraction from being cut off:
    // a width of 30.4 at scale 1 gets 31 pixels.
    const QSize pixels = (area.size() * deviceScale).toSize() + QSize(1, 1);
    // The numbers' bits, not their decimal text: looked up every frame, and exact.
    const QString full = QStringLiteral("talvoren-indicator:%1:%2x%3@%4")
                             .arg(key, bits(area.width()), bits(area.height()), bits(deviceScale));
    QPixmap pixmap;
    if (!QPixmapCache::find(full, &pixmap)) {
        pixmap = QPixmap(pixels);
        pixmap.fill(Qt::transparent);
        drawLayer(pixmap, area, deviceScale, draw);
        // The insert fails for a pixmap larger than the cache's limit. It is then still returned,
        // but not recorded, and the next call draws it again.
        if (QPixmapCache::insert(full, pixmap)) cachedKeys().insert(full);
    }
    return pixmap;
}

void dropCachedPixmaps() {
    for (const QString& key : std::as_const(cachedKeys()))
        QPixmapCache::remove(key);
    cachedKeys().clear();
}

void dropCachedPixmaps(const QString& key) {
    // The closing colon ends the key, so dropping "bar" leaves the pixmaps of "bar2" alone.
    const QString prefix = QStringLiteral("talvoren-indicator:%1:").arg(key);
    cachedKeys().removeIf([&prefix](const QString& full) {
        if (!full.startsWith(prefix)) return false;
        QPixmapCache::remove(full);
        return true;
    });
}

// Keeps recent drawings by use: every hit or insert stamps its entry with the next count of
// m_uses, so the smallest stamp marks the entry unused for longest. As in cachedPixmap, `key` has
// to cover whatever else changes the picture.
QImage ImageCache::image(const QString& key, const QRectF& area, double deviceScale,
                         const std::function<void(QPainter&)>& draw) {
    const Key full{key, area.width(), area.height(), deviceScale};
    if (auto found = m_entries.find(full); found != m_entries.end()) {
        found->used = ++m_uses;
        return found->image;
    }
    // Room is made before the new image goes in, so an insert does not push the store past its
    // capacity. Finding the oldest entry takes a walk over all of them, which suits a small
    // capacity.
    if (m_entries.size() >= m_capacity) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->used < oldest->used) oldest = it;
        m_entries.erase(oldest);
    }
    QImage image((area.size() * deviceScale).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    drawLayer(image, area, deviceScale, draw);
    m_entries.insert(full, {image, ++m_uses});
    return image;
}

// Redraws only when something differs from the last call, so the caller has to pass a new
// `version` whenever the content changes; otherwise the old picture is shown again. Here the
// area's position counts too, so a moved area is drawn afresh.
void Layer::paint(QPainter& painter, quint64 version, const QRectF& area,
                  const std::function<void(QPainter&)>& draw) {
    // Device pixels per painter unit, read from the horizontal scale alone, so the painter is
    // expected to be scaled evenly and not rotated. An unscaled painter on a display with ratio 2
    // gives 2.
    const double scale = painter.worldTransform().m11() * painter.device()->devicePixelRatioF();
    if (m_image.isNull() || version != m_version || area != m_area || scale != m_scale) {
        const QSize pixels = (area.size() * scale).toSize() + QSize(1, 1);
        // The buffer is reused while its pixel size stays the same, which is why it has to be
        // cleared before each drawing.
        if (m_image.size() != pixels) m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::transparent);
        drawLayer(m_image, area, scale, draw);
        m_version = version;
        m_area = area;
        m_scale = scale;
        ++m_paints;
    }
    // The target is sized from the image's pixels, not from the area, so the extra pixel does not
    // squeeze the picture: 31 pixels at scale 2 cover 15.5 units.
    painter.drawImage(QRectF(area.topLeft(), QSizeF(m_image.size()) / scale), m_image);
}

// Takes only the alpha of `mask` and only the red, green and blue of `colour`, whose own alpha is
// ignored. The mask is read as 32-bit pixels, so it needs a format such as the one ImageCache
// produces. `into` is allocated again only when its size or format does not match, which lets a
// caller keep it between frames.
void tint(const QImage& mask, const QColor& colour, QImage& into) {
    if (into.size() != mask.size() || into.format() != QImage::Format_ARGB32_Premultiplied)
        into = QImage(mask.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb rgb = colour.rgb();
    const int red = qRed(rgb);
    const int green = qGreen(rgb);
    const int blue = qBlue(rgb);
    // By hand, row by row: the painter would hand a fill this size to other threads.
    for (int y = 0; y < mask.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(into.scanLine(y));
        for (int x = 0; x < mask.width(); ++x) {
            const int a = qAlpha(from[x]);
            // The format is premultiplied, so each channel is multiplied by the alpha. Adding 127
            // rounds to nearest: red 200 at alpha 99 gives 78, where plain division would give 77.
            to[x] = qRgba((red * a + 127) / 255, (green * a + 127) / 255, (blue * a + 127) / 255, a);
        }
    }
}

void cached(QPainter& painter, const QString& key, const QRectF& area,
            const std::function<void(QPainter&)>& draw) {
    const double scale = painter.worldTransform().m11() * painter.device()->devicePixelRatioF();
    const QPixmap pixmap = cachedPixmap(key, area, scale, draw);
    // As in Layer::paint, the target follows the pixmap's own size, so its pixels fall on the
    // device's pixels without being stretched.
    painter.drawPixmap(QRectF(area.topLeft(), QSizeF(pixmap.size()) / scale), pixmap, QRectF(pixmap.rect()));
}

// Only the bounding rectangle of `shape` is used, and the layers are capsules whatever its
// outline. Ten layers at 0.16 of the colour's alpha add up to about 83 % in the middle for an
// opaque colour.
void glow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius) {
    painter.save();
    painter.setPen(Qt::NoPen);
    const int layers = 10;
    // Inset layers stacked towards the middle: bright inside, fading towards and past the edge.
    for (int i = 0; i < layers; ++i) {
        // With radius 10 the insets run from -5 to 4, so the glow reaches half the radius past the
        // edge.
        const double inset = -radius / 2 + radius * i / layers;
        const QRectF r = shape.boundingRect().adjusted(inset, inset, -inset, -inset);
        // The insets only grow, so once one layer has no area the rest have none either.
        if (r.width() <= 0 || r.height() <= 0) break;
        painter.setBrush(withAlpha(color, 1.6 / layers));
        painter.drawPath(capsule(r));
    }
    painter.restore();
}

// The colour is full up to radius - blur, half at the radius and gone at radius + blur. With
// radius 10 and blur 4 the stops sit at 6/14, 10/14 and 1. A blur wider than the radius leaves no
// solid core, and the sum of the two has to be above zero for the divisions.
void softDisc(QPainter& painter, QPointF centre, double radius, const QColor& color, double blur) {
    const double outer = radius + blur;
    QRadialGradient fill(centre, outer);
    const double inner = std::max(0.0, radius - blur) / outer;
    fill.setColorAt(0, color);
    fill.setColorAt(inner, color);
    fill.setColorAt(radius / outer, withAlpha(color, 0.5));
    fill.setColorAt(1, withAlpha(color, 0));
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(centre, outer, outer);
    painter.restore();
}

// `box` gives only the centre; the dimensions come from `size`, so a symbol can reach past its
// box. `inner` matters only for the filled symbols, where it colours the mark on top.
void symbol(QPainter& painter, Symbol which, const QRectF& box, const QColor& color, double size,
            const QColor& inner) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = box.center();
    const double s = size;
    // The stroke scales with the symbol but stops thinning at 1.2, which is reached at sizes below
    // about 8.6.
    QPen pen(color, std::max(1.2, s * 0.14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (which) {
    case Symbol::micSlash: {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRectF body(c.x() - s * 0.2, c.y() - s * 0.55, s * 0.4, s * 0.7);
        painter.drawPath(capsule(body));
        QPainterPath cup;
        cup.moveTo(c.x() - s * 0.38, c.y() - s * 0.05);
        cup.quadTo(c.x() - s * 0.38, c.y() + s * 0.38, c.x(), c.y() + s * 0.38);
        cup.quadTo(c.x() + s * 0.38, c.y() + s * 0.38, c.x() + s * 0.38, c.y() - s * 0.05);
        painter.drawPath(cup);
        painter.drawLine(QPointF(c.x(), c.y() + s * 0.38), QPointF(c.x(), c.y() + s * 0.55));
        painter.drawLine(QPointF(c.x() - s * 0.45, c.y() - s * 0.55),
                         QPointF(c.x() + s * 0.45, c.y() + s * 0.55));
        break;
    }
    case Symbol::globe: {
        pen.setWidthF(std::max(1.0, s * 0.11));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const double r = s * 0.48;
        painter.drawEllipse(c, r, r);
        painter.drawEllipse(c, r * 0.45, r);
        painter.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
        break;
    }
    case Symbol::checkmark: {
        painter.setPen(pen);
        QPainterPath path;
        path.moveTo(c.x() - s * 0.4, c.y() + s * 0.02);
        path.lineTo(c.x() - s * 0.1, c.y() + s * 0.32);
        path.lineTo(c.x() + s * 0.42, c.y() - s * 0.34);
        painter.drawPath(path);
        break;
    }
    case Symbol::triangleFill: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        QPainterPath tri;
        tri.moveTo(c.x(), c.y() - s * 0.5);
        tri.lineTo(c.x() + s * 0.55, c.y() + s * 0.45);
        tri.lineTo(c.x() - s * 0.55, c.y() + s * 0.45);
        tri.closeSubpath();
        // A round-joined stroke merged with the triangle softens its corners and widens it by 0.06
        // of the size. Filling the union as one path keeps a translucent colour from being laid
        // twice where the two overlap.
        QPainterPathStroker round;
        round.setWidth(s * 0.12);
        round.setJoinStyle(Qt::RoundJoin);
        painter.drawPath(tri.united(round.createStroke(tri)));
        painter.setBrush(inner);
        painter.drawRoundedRect(QRectF(c.x() - s * 0.055, c.y() - s * 0.2, s * 0.11, s * 0.36), 1, 1);
        painter.drawEllipse(QPointF(c.x(), c.y() + s * 0.29), s * 0.065, s * 0.065);
        break;
    }
    case Symbol::checkCircleFill:
    case Symbol::exclamationCircleFill: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(c, s * 0.5, s * 0.5);
        // The mark is painted over the disc in `inner`, not cut out of it. The round cap is what
        // turns the single point below the exclamation stroke into a dot.
        QPen cut(inner, s * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(cut);
        painter.setBrush(Qt::NoBrush);
        if (which == Symbol::checkCircleFill) {
            QPainterPath path;
            path.moveTo(c.x() - s * 0.22, c.y() + s * 0.01);
            path.lineTo(c.x() - s * 0.05, c.y() + s * 0.18);
            path.lineTo(c.x() + s * 0.23, c.y() - s * 0.16);
            painter.drawPath(path);
        } else {
            painter.drawLine(QPointF(c.x(), c.y() - s * 0.24), QPointF(c.x(), c.y() + s * 0.04));
            painter.drawPoint(QPointF(c.x(), c.y() + s * 0.22));
        }
        break;
    }
    }
    painter.restore();
}

double textWidth(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

void text(QPainter& painter, const QRectF& box, const QFont& font, const QColor& color, const QString& text,
          Qt::Alignment align) {
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    // Single-line mode treats a line break in the text as a space, so the text cannot spill into a
    // second row.
    painter.drawText(box, static_cast<int>(align) | Qt::TextSingleLine, text);
    painter.restore();
}

// Items of 20 and 30.5 with padding 14 and spacing 9 come to 87.5, rounded up to 88 so that
// nothing is cut. An empty row is just its two paddings, because the spacing is skipped when there
// is no gap to count.
double rowWidth(const Row& row, double padding, double spacing) {
    double width = 2 * padding;
    for (const RowItem& item : row)
        width += item.width;
    if (!row.empty()) width += spacing * static_cast<double>(row.size() - 1);
    return std::ceil(width);
}

// Advances by the same padding, widths and spacing as rowWidth, so a change to one has to be made
// in the other. Each item gets a box of the full height starting at y = 0, and the painter's
// origin has to be the row's top left.
void drawRow(QPainter& painter, const Row& row, double padding, double spacing, double height) {
    double x = padding;
    for (const RowItem& item : row) {
        item.draw(painter, QRectF(x, 0, item.width, height));
        x += item.width + spacing;
    }
}

// Cuts from the front, so the end of a text that is too long stays visible behind the ellipsis.
QString elideHead(const QFont& font, const QString& text, double width) {
    return QFontMetricsF(font).elidedText(text, Qt::ElideLeft, width);
}

} // namespace talvoren::IndicatorPaint

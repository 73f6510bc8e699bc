#pragma once

#include <QPixmap>

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

class QPainter;

namespace talvoren {

// Drawing helpers shared by the indicator views: fonts in points, capsules, the few symbols the
// views show, soft glows and shadows (the window system offers no blur we can rely on).
namespace IndicatorPaint {

enum class Symbol { micSlash, globe, checkmark, triangleFill, checkCircleFill, exclamationCircleFill };

QFont font(double pointSize, QFont::Weight weight, bool monospacedDigits = false);
QColor white(double opacity);
QColor black(double opacity);
QColor withAlpha(QColor color, double opacity);
QPainterPath capsule(const QRectF& rect);
QPainterPath roundedRect(const QRectF& rect, double radius);

// A soft shadow of a rounded rectangle (`corner` < 0: a capsule): layers that spread `radius`
// beyond it, moved down by `dy`. Drawn before the shape, which covers its middle.
void shadow(QPainter& painter, const QRectF& rect, double corner, const QColor& color, double radius,
            double dy);
// Draws what `draw` paints inside `area` through a pixmap cache keyed by `key`, the area's size
// and the device scale: the still parts of a drawing (glass, shadows) are painted once, not
// every frame.
void cached(QPainter& painter, const QString& key, const QRectF& area,
            const std::function<void(QPainter&)>& draw);
// The pixmap cached() draws, at `deviceScale` pixels per point, for drawing it under a transform
// of the caller's own (a turn, for instance).
QPixmap cachedPixmap(const QString& key, const QRectF& area, double deviceScale,
                     const std::function<void(QPainter&)>& draw);
// Lets go of every pixmap cached() and cachedPixmap() keep: a hidden indicator needs none, and the
// sizes a take went through would otherwise fill the shared cache for the idle app.
void dropCachedPixmaps();
// Lets go of the pixmaps cached under `key`, at every size and scale.
void dropCachedPixmaps(const QString& key);
// Images a view draws again and again, kept by the view itself, up to `capacity` of them (the
// least recently used goes first): a drawing whose sizes follow the voice would crowd the shared
// pixmap cache and lose its images to everything else drawn in the app.
class ImageCache {
public:
    explicit ImageCache(int capacity) : m_capacity(capacity) {}
    // What `draw` paints inside `area` at `deviceScale` pixels per point, painted on first use.
    QImage image(const QString& key, const QRectF& area, double deviceScale,
                 const std::function<void(QPainter&)>& draw);
    int size() const { return static_cast<int>(m_entries.size()); }

private:
    struct Key {
        QString name;
        double width = 0;
        double height = 0;
        double scale = 0;
        bool operator==(const Key&) const = default;
        friend size_t qHash(const Key& key, size_t seed = 0) {
            return qHashMulti(seed, key.name, key.width, key.height, key.scale);
        }
    };
    struct Entry {
        QImage image;
        quint64 used = 0;
    };
    QHash<Key, Entry> m_entries;
    int m_capacity;
    quint64 m_uses = 0;
};
// One drawing a view keeps in an image of its own and draws again into the same memory when it
// changes: a drawing copied every frame and changed a few times a second then costs no key to look
// up per frame, and no memory taken and given back per change.
class Layer {
public:
    // Draws what `draw` paints inside `area`, painted afresh when `version`, the area or the
    // painter's scale differs from the last drawing's.
    void paint(QPainter& painter, quint64 version, const QRectF& area,
               const std::function<void(QPainter&)>& draw);
    // Lets go of the image; the next paint makes it again.
    void clear() { m_image = QImage(); }
    bool holdsImage() const { return !m_image.isNull(); }
    // Drawings painted afresh so far.
    quint64 paints() const { return m_paints; }

private:
    QImage m_image;
    quint64 m_version = 0;
    QRectF m_area;
    double m_scale = 0;
    quint64 m_paints = 0;
};
// `mask` (white with the drawing's coverage) in `colour`, made opaque, into `into`.
void tint(const QImage& mask, const QColor& colour, QImage& into);
// A soft light filling `shape` whose edges fade out over `radius`.
void glow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius);
// A disc of `radius` whose edge blurs over `blur` points on each side.
void softDisc(QPainter& painter, QPointF centre, double radius, const QColor& color, double blur);
// A symbol of `size` points centred in `box`.
// `inner` draws the marks cut into the filled symbols (the background behind them).
void symbol(QPainter& painter, Symbol which, const QRectF& box, const QColor& color, double size,
            const QColor& inner = QColor(18, 18, 20));
// Width of `text` in `font`.
double textWidth(const QFont& font, const QString& text);
// Draws `text` on one line, vertically centred in `box`, leading-aligned.
void text(QPainter& painter, const QRectF& box, const QFont& font, const QColor& color, const QString& text,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
// One element of a row of drawings laid left to right, vertically centred.
struct RowItem {
    double width = 0;
    std::function<void(QPainter&, const QRectF&)> draw;
};
using Row = std::vector<RowItem>;
// The row's width with `padding` at both ends and `spacing` between elements, whole points.
double rowWidth(const Row& row, double padding, double spacing);
// Draws each element in its slot of a row `height` tall, starting `padding` from the left.
void drawRow(QPainter& painter, const Row& row, double padding, double spacing, double height);

// `text` cut at its start with "…" so that its end fits `width`.
QString elideHead(const QFont& font, const QString& text, double width);

} // namespace IndicatorPaint

} // namespace talvoren

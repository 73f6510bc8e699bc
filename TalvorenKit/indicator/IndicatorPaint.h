#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>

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

// A soft shadow of `shape`: layers that spread `radius` beyond it, moved down by `dy`.
void shadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius, double dy);
// A soft light filling `shape` whose edges fade out over `radius`.
void glow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius);
// A symbol of `size` points centred in `box`.
// `inner` draws the marks cut into the filled symbols (the background behind them).
void symbol(QPainter& painter, Symbol which, const QRectF& box, const QColor& color, double size,
            const QColor& inner = QColor(18, 18, 20));
// Width of `text` in `font`.
double textWidth(const QFont& font, const QString& text);
// Draws `text` on one line, vertically centred in `box`, leading-aligned.
void text(QPainter& painter, const QRectF& box, const QFont& font, const QColor& color, const QString& text,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
// `text` cut at its start with "…" so that its end fits `width`.
QString elideHead(const QFont& font, const QString& text, double width);

} // namespace IndicatorPaint

} // namespace talvoren

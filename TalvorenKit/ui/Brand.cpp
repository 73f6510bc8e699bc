/*
 * Builds the mint shades and paints the backdrop that goes with them. The glow strength is one
 * constant shared by the painting and by backdropDeepest(), so the ground that mintOnBackdrop()
 * measures its text against stays in step with what reaches the screen.
 */
#include "ui/Brand.h"

#include "ui/Talv.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRadialGradient>
#include <QWidget>

namespace talvoren::Brand {

QColor mint() {
    return QColor::fromRgbF(0.055f, 0.62f, 0.47f);
}

QColor mintText(bool dark) {
    return dark ? QColor::fromRgbF(0.33f, 0.89f, 0.72f) : QColor::fromRgbF(0.03f, 0.48f, 0.36f);
}

// A null widget gets the light appearance's mint.
QColor mintText(const QWidget* widget) {
    // Resolved at paint time from the widget's palette, so a change of appearance shows at once.
    return mintText(widget && widget->palette().color(QPalette::Window).lightnessF() < 0.5);
}

namespace {
const QColor backdropBase = QColor::fromRgbF(0.985f, 0.992f, 0.99f);
constexpr qreal mintGlow = 0.10;

QColor backdropBaseIn(bool dark) {
    return dark ? Talv::bg.in(true) : backdropBase;
}
} // namespace

// Lays the mint at its peak opacity over the base, as the heart of the painted glow does. The blue
// glow is left out.
QColor backdropDeepest(bool dark) {
    QColor glow = mint();
    glow.setAlphaF(float(mintGlow));
    return Talv::over(glow, backdropBaseIn(dark));
}

QColor mintOnBackdrop() {
    return Talv::inkOn(backdropDeepest(), mint());
}

QColor mintFill() {
    return Talv::underWhite(mint());
}

void paintBackdrop(QPainter& painter, const QRect& rect) {
    paintBackdrop(painter, rect, false);
}

void paintBackdrop(QPainter& painter, const QRect& rect, bool dark) {
    painter.fillRect(rect, backdropBaseIn(dark));
    const auto glow = [&](QPointF centre, QColor colour, qreal opacity, qreal start, qreal end) {
        QRadialGradient gradient(centre, end);
        QColor inner = colour;
        inner.setAlphaF(float(opacity));
        QColor outer = colour;
        outer.setAlphaF(0);
        gradient.setColorAt(start / end, inner);
        gradient.setColorAt(0, inner);
        gradient.setColorAt(1, outer);
        painter.fillRect(rect, gradient);
    };
    // Both glows sit on the trailing side: the right, or the left in a right-to-left language.
    const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    // The colour holds its peak for 10 units around the corner (a stop at 10/460, about 0.02),
    // then fades to nothing at 460. Beyond that the gradient stays transparent, so filling the
    // whole rect leaves the base as it was.
    glow(rtl ? rect.topLeft() : rect.topRight(), mint(), mintGlow, 10, 460);
    glow(rtl ? rect.bottomLeft() : rect.bottomRight(), QColor::fromRgbF(0.42f, 0.65f, 1.0f), 0.06, 10, 380);
}

} // namespace talvoren::Brand

/*
 * Turns a style's drawing, given in points, into a widget at the user's scale. The subclass
 * supplies contentSize() and paintContent(); sizeHint() and contentRect() add the margin and scale
 * to that size, and paintEvent() applies the same two to the painter. Phase changes in the model
 * reach the subclass hook first, then request a repaint.
 */
#include "indicator/IndicatorView.h"

#include "indicator/FrameClock.h"
#include "indicator/IndicatorAccent.h"
#include "indicator/PillModel.h"

#include <QPainter>

#include <cmath>

namespace talvoren {

IndicatorView::IndicatorView(PillModel& model, FrameClock& clock, bool reduceMotion, QWidget* parent)
    : QWidget(parent), m_model(model), m_clock(clock), m_reduceMotion(reduceMotion) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&model, &PillModel::phaseChanged, this, [this] {
        phaseChanged();
        update();
    });
}

// Both are set again at every layout and model change: an unchanged value repaints nothing.
void IndicatorView::setScale(double scale) {
    // Zero, negative and NaN values all fail the comparison and become 1.
    scale = scale > 0 ? scale : 1;
    if (scale == m_scale) return;
    m_scale = scale;
    updateGeometry();
    update();
}

void IndicatorView::setOpacity(double opacity) {
    if (opacity == m_opacity) return;
    m_opacity = opacity;
    update();
}

QSize IndicatorView::sizeHint() const {
    // Rounded up so no edge is cut off: content 42 points tall at scale 1.25 gives (42 + 48) *
    // 1.25 = 112.5, so 113 pixels.
    const QSizeF size = (contentSize() + QSizeF(2 * margin, 2 * margin)) * m_scale;
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

QRectF IndicatorView::contentRect() const {
    return {QPointF(margin, margin) * m_scale, contentSize() * m_scale};
}

void IndicatorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(m_opacity);
    // Scale comes before translate, so the margin is scaled too and the origin matches
    // contentRect().
    painter.scale(m_scale, m_scale);
    painter.translate(margin, margin);
    paintContent(painter);
}

double IndicatorView::motionTime() const {
    return m_reduceMotion ? 0.0 : m_clock.seconds();
}

QDateTime IndicatorView::now() const {
    return m_clock.now();
}

QColor IndicatorView::accent(bool error) const {
    const UserTheme custom =
        m_model.theme() == IndicatorTheme::custom ? IndicatorAccent::customTheme() : UserTheme{};
    return IndicatorAccent::color(m_model.mode(), m_model.theme(), error, custom, m_clock.seconds());
}

} // namespace talvoren

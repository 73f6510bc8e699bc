/*
 * Draws a capsule with a globe and a label, and runs a callback when it is clicked. Measuring and
 * painting both work in unscaled units from naturalSize(); the scale is applied once, in
 * sizeHint() and in the painter. The setters only store a value and ask for a repaint, so placing
 * and resizing the widget is left to its owner.
 */
#include "indicator/WriteInChip.h"

#include "indicator/IndicatorPaint.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace talvoren {

namespace {
constexpr double symbolSize = 10;
constexpr double gap = 5;
constexpr double padX = 10;
constexpr double padY = 5;

QFont labelFont() {
    return IndicatorPaint::font(11, QFont::DemiBold);
}
} // namespace

WriteInChip::WriteInChip(const QString& label, std::function<void()> action, QWidget* parent)
    : QWidget(parent), m_action(std::move(action)) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Write this dictation in another language"));
    setLabel(label);
}

void WriteInChip::setLabel(const QString& label) {
    m_label = label;
    setAccessibleName(QStringLiteral("Writing %1. Change language").arg(label));
    update();
}

void WriteInChip::setScale(double scale) {
    if (m_scale == scale) return;
    m_scale = scale;
    update();
}

QSizeF WriteInChip::naturalSize() const {
    const double textHeight = QFontMetricsF(labelFont()).height();
    const double width = symbolSize + gap + IndicatorPaint::textWidth(labelFont(), m_label);
    // Rounded up so the text is not cut: a content width of 60.3 gives 80.3 with both paddings, so
    // 81.
    return {std::ceil(width + 2 * padX), std::ceil(std::max(textHeight, symbolSize) + 2 * padY)};
}

QSize WriteInChip::sizeHint() const {
    const QSizeF natural = naturalSize() * m_scale;
    // Rounded up again after scaling, since 81 at scale 1.25 is 101.25 and needs 102 pixels.
    return {static_cast<int>(std::ceil(natural.width())), static_cast<int>(std::ceil(natural.height()))};
}

void WriteInChip::setOpacity(double opacity) {
    if (m_opacity == opacity) return;
    m_opacity = opacity;
    update();
}

void WriteInChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    painter.scale(m_scale, m_scale);
    const QRectF box(QPointF(0, 0), naturalSize());
    const QPainterPath shape = IndicatorPaint::capsule(box);
    painter.fillPath(shape, IndicatorPaint::black(m_hovering ? 0.78 : 0.62));
    painter.setPen(QPen(IndicatorPaint::white(0.18), 0.5));
    // Inset by half the pen's width, so the whole 0.5 stroke falls inside the box and is not
    // clipped at the widget's edge.
    painter.drawPath(IndicatorPaint::capsule(box.adjusted(0.25, 0.25, -0.25, -0.25)));
    const QColor ink = IndicatorPaint::white(m_hovering ? 1.0 : 0.85);
    IndicatorPaint::symbol(painter, IndicatorPaint::Symbol::globe, QRectF(padX, 0, symbolSize, box.height()),
                           ink, symbolSize);
    IndicatorPaint::text(painter, QRectF(padX + symbolSize + gap, 0, box.width(), box.height()), labelFont(),
                         ink, m_label);
}

void WriteInChip::enterEvent(QEnterEvent*) {
    m_hovering = true;
    update();
}

void WriteInChip::leaveEvent(QEvent*) {
    m_hovering = false;
    update();
}

void WriteInChip::mousePressEvent(QMouseEvent* event) {
    // Pressing another button clears the mark, so a left press followed by a right press no longer
    // counts as a click.
    m_pressed = event->button() == Qt::LeftButton;
}

void WriteInChip::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the chip before letting go cancels the click.
    const bool click =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click && m_action) m_action();
}

} // namespace talvoren

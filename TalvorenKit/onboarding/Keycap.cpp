/*
 * Draws a key as a raised cap that sinks, glows and turns mint as it is pressed. A press sets a
 * target for the transition, whose changes ask for repaints; painting reads its value, from 0 up
 * to 1 down, and goes through a cached image. The size hint and the drawing both start from the
 * same cap measure and margin, so they have to keep sharing them.
 */
#include "onboarding/Keycap.h"

#include "onboarding/OnboardingKit.h"
#include "ui/Brand.h"
#include "ui/HomeKit.h"
#include "ui/PaintedItems.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace talvoren {

namespace {

QFont capFont(bool small) {
    return OnboardingKit::font(small ? 12 : 30, QFont::DemiBold);
}

} // namespace

Keycap::Keycap(const QString& label, bool small, QWidget* parent)
    : QWidget(parent), m_label(label), m_small(small) {
    // Read out as the key's name, within the sentence around it.
    PaintedItems::expose(this, QAccessible::StaticText);
    setAccessibleName(label);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_press, &Transition::changed, this, qOverload<>(&QWidget::update));
}

void Keycap::setLabel(const QString& label) {
    if (label == m_label) return;
    m_label = label;
    setAccessibleName(label);
    // The cap's width depends on its text, so the layout must ask for the size again.
    updateGeometry();
    update();
}

void Keycap::setPressed(bool pressed) {
    if (pressed == m_pressed) return;
    m_pressed = pressed;
    m_press.animate(pressed ? 1 : 0, isVisible() && mayAnimate(this));
}

// Padding widens the cap but adds no height. A small label 14 wide gives max(26, 14) + 12 = 38;
// one 40 wide gives 52.
QSize Keycap::capSize(const QString& label, bool small) {
    const QFontMetricsF metrics(capFont(small));
    const qreal textWidth = label.isEmpty() ? 0 : metrics.horizontalAdvance(label);
    const qreal textHeight = label.isEmpty() ? 0 : metrics.height();
    const QSizeF minimum = small ? QSizeF(26, 22) : QSizeF(96, 82);
    const qreal padding = small ? 6 : 10;
    return QSize(int(std::ceil(std::max(minimum.width(), textWidth) + 2 * padding)),
                 int(std::ceil(std::max(minimum.height(), textHeight))));
}

QSize Keycap::sizeHint() const {
    const int m = margin(m_small);
    return capSize(m_label, m_small) + QSize(2 * m, 2 * m);
}

void Keycap::paintEvent(QPaintEvent* event) {
    const qreal down = std::clamp(m_press.value(), 0.0, 1.0);
    QPainter p(this);
    const qreal ratio = HomeKit::deviceRatio(p);
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The image is reused while size, pixel ratio, label and press depth all match. Anything else
    // that comes to affect the drawing must join this test, or a stale cap stays on screen.
    if (m_drawn.size() != pixels || m_drawn.devicePixelRatio() != ratio || m_drawnLabel != m_label ||
        m_drawnDown != down) {
        m_drawn = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_drawn.setDevicePixelRatio(ratio);
        m_drawn.fill(Qt::transparent);
        QPainter layer(&m_drawn);
        paintCap(layer, down);
        m_drawnLabel = m_label;
        m_drawnDown = down;
    }
    HomeKit::drawImageIn(p, m_drawn, event->region());
}

void Keycap::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Frees the pixels while hidden; the empty image fails the size test, so the next paint draws
    // afresh.
    m_drawn = QImage();
}

void Keycap::paintCap(QPainter& p, qreal down) const {
    p.setRenderHint(QPainter::Antialiasing);
    const int m = margin(m_small);
    const QSize size = capSize(m_label, m_small);
    const qreal radius = m_small ? 6 : 16;
    const qreal sink = down * (m_small ? 1 : 4);
    // The edge thins as the face sinks, so the base stays put: a large cap has 0 + 5 when up, 2 +
    // 3 halfway and 4 + 1 when down.
    const qreal edge = (m_small ? 2 : 5) + (1 - (m_small ? 2 : 5)) * down;
    QRectF cap(m, m + sink, size.width(), size.height());
    const QColor mint = Brand::mint();

    if (down > 0) {
        // The glow: a few widening rounded outlines of fading mint.
        for (int i = 4; i >= 1; --i) {
            QPainterPath glow;
            // Widest first: the fills overlap, so the mint grows denser towards the cap. The
            // outermost reaches 4 × 2 = 8 beyond a large cap.
            const qreal grow = i * (m_small ? 0.7 : 2.0);
            glow.addRoundedRect(cap.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
            p.fillPath(glow, OnboardingKit::alpha(mint, down * 0.5 / (i + 2)));
        }
    }
    QPainterPath lower;
    lower.addRoundedRect(cap.translated(0, edge), radius, radius);
    p.fillPath(lower, QColor::fromRgbF(0, 0, 0, float(0.18 - 0.13 * down)));
    QPainterPath face;
    face.addRoundedRect(cap, radius, radius);
    p.fillPath(face, OnboardingKit::mix(Qt::white, mint, down));
    QPainterPath inner;
    // The half-unit inset keeps the one-unit pen wholly within the face.
    inner.addRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.14f), 1));
    p.drawPath(inner);

    p.setFont(capFont(m_small));
    p.setPen(OnboardingKit::mix(QColor::fromRgbF(0.1f, 0.1f, 0.1f), Qt::white, down));
    p.drawText(cap, Qt::AlignCenter, m_label);
}

} // namespace talvoren

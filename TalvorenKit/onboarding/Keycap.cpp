#include "onboarding/Keycap.h"

#include "home/Brand.h"
#include "onboarding/OnboardingKit.h"

#include <QFontMetricsF>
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
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Keycap::setLabel(const QString& label) {
    if (label == m_label) return;
    m_label = label;
    updateGeometry();
    update();
}

void Keycap::setPressed(bool pressed) {
    if (pressed == m_pressed) return;
    m_pressed = pressed;
    update();
}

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

void Keycap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int m = margin(m_small);
    const QSize size = capSize(m_label, m_small);
    const qreal radius = m_small ? 6 : 16;
    const qreal sink = m_pressed ? (m_small ? 1 : 4) : 0;
    const qreal edge = m_pressed ? 1 : (m_small ? 2 : 5);
    QRectF cap(m, m + sink, size.width(), size.height());
    const QColor mint = Brand::mint();

    if (m_pressed) {
        // The glow: a few widening rounded outlines of fading mint.
        for (int i = 4; i >= 1; --i) {
            QPainterPath glow;
            const qreal grow = i * (m_small ? 0.7 : 2.0);
            glow.addRoundedRect(cap.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
            p.fillPath(glow, OnboardingKit::alpha(mint, 0.5 / (i + 2)));
        }
    }
    QPainterPath lower;
    lower.addRoundedRect(cap.translated(0, edge), radius, radius);
    p.fillPath(lower, QColor::fromRgbF(0, 0, 0, m_pressed ? 0.05f : 0.18f));
    QPainterPath face;
    face.addRoundedRect(cap, radius, radius);
    p.fillPath(face, m_pressed ? mint : QColor(Qt::white));
    QPainterPath inner;
    inner.addRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.14f), 1));
    p.drawPath(inner);

    p.setFont(capFont(m_small));
    p.setPen(m_pressed ? QColor(Qt::white) : QColor::fromRgbF(0.1f, 0.1f, 0.1f));
    p.drawText(cap, Qt::AlignCenter, m_label);
}

} // namespace talvoren

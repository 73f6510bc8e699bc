#include "ui/Talv.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace talvoren {

QColor TalvColor::in(bool darkAppearance, qreal opacity) const {
    QColor c = in(darkAppearance);
    c.setAlphaF(float(std::clamp<qreal>(opacity, 0, 1)));
    return c;
}

QColor TalvColor::on(const QWidget* widget) const {
    return in(Talv::isDark(widget));
}

QColor TalvColor::on(const QWidget* widget, qreal opacity) const {
    return in(Talv::isDark(widget), opacity);
}

namespace Talv {

namespace {
// The colour seen through translucent grounds laid from the bottom up, the first one opaque.
bool seenDark(const QList<QColor>& layers) {
    qreal r = 0, g = 0, b = 0;
    for (const QColor& c : layers) {
        const qreal a = c.alphaF();
        r = r * (1 - a) + c.redF() * a;
        g = g * (1 - a) + c.greenF() * a;
        b = b * (1 - a) + c.blueF() * a;
    }
    return QColor::fromRgbF(float(r), float(g), float(b)).lightness() < 128;
}

QColor applicationWindow() {
    QColor c = QGuiApplication::palette().color(QPalette::Window);
    c.setAlpha(255);
    return c;
}
} // namespace

bool isDark(const QPalette& palette) {
    // A palette alone does not know what lies under a translucent ground (a tinted chip's): the
    // application's window is the best guess; a widget knows better, below.
    const QColor window = palette.color(QPalette::Window);
    if (window.alpha() == 255) return window.lightness() < 128;
    return seenDark({applicationWindow(), window});
}

bool isDark(const QWidget* widget) {
    if (!widget) return false;
    // A translucent ground (a tinted chip) shows what lies under it: blend the window colours of
    // the widget and its parents down to the first opaque one, then judge the colour seen.
    QList<QColor> layers;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QColor c = w->palette().color(QPalette::Window);
        layers.prepend(c);
        if (c.alpha() == 255) break;
    }
    if (layers.first().alpha() != 255) layers.prepend(applicationWindow());
    return seenDark(layers);
}

QColor over(const QColor& top, const QColor& under) {
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(under.redF() * (1 - a) + top.redF() * a),
                            float(under.greenF() * (1 - a) + top.greenF() * a),
                            float(under.blueF() * (1 - a) + top.blueF() * a));
}

double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor inkOn(const QColor& ground, const QColor& hue) {
    // Thin anti-aliased strokes read up to a quarter under their solid colour: room for that.
    constexpr double wanted = 4.5 + 1.5;
    QColor solid = hue;
    solid.setAlpha(255);
    if (contrast(solid, ground) >= wanted) return solid;
    // Towards black or white, whichever stands further from the ground; the least mix that reads.
    const QColor end =
        contrast(Qt::black, ground) >= contrast(Qt::white, ground) ? QColor(Qt::black) : QColor(Qt::white);
    const auto mixed = [&](double t) {
        return QColor::fromRgbF(float(solid.redF() + (end.redF() - solid.redF()) * t),
                                float(solid.greenF() + (end.greenF() - solid.greenF()) * t),
                                float(solid.blueF() + (end.blueF() - solid.blueF()) * t));
    };
    double low = 0, high = 1;
    for (int i = 0; i < 20; ++i) {
        const double mid = (low + high) / 2;
        (contrast(mixed(mid), ground) >= wanted ? high : low) = mid;
    }
    return mixed(high);
}

QColor underWhite(const QColor& hue) {
    // Contrast is symmetric: what reads on white is what white reads on.
    return inkOn(Qt::white, hue);
}

QColor tintInk(const QColor& hue, qreal opacity, const QColor& under) {
    QColor tint = hue;
    tint.setAlphaF(float(std::clamp<qreal>(opacity, 0, 1)));
    return inkOn(over(tint, under), hue);
}

TalvColor tintInk(const TalvColor& hue, qreal opacity, const TalvColor& under) {
    return {tintInk(hue.in(false), opacity, under.in(false)).rgb() & 0xFFFFFF,
            tintInk(hue.in(true), opacity, under.in(true)).rgb() & 0xFFFFFF};
}

QColor solidInk(const QColor& fill) {
    if (contrast(Qt::white, fill) >= 4.5) return Qt::white;
    return inkOn(fill, fill);
}

QColor systemRed() {
    return QColor(0xFF, 0x3B, 0x30);
}
QColor systemOrange() {
    return QColor(0xFF, 0x95, 0x00);
}
QColor systemBlue() {
    return QColor(0x00, 0x7A, 0xFF);
}

} // namespace Talv

} // namespace talvoren

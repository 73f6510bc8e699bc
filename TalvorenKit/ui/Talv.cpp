#include "ui/Talv.h"

#include <QGuiApplication>
#include <QWidget>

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

#include "ui/Talv.h"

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

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

bool isDark(const QWidget* widget) {
    return widget && isDark(widget->palette());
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

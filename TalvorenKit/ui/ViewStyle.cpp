#include "ui/ViewStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

namespace talvoren::ViewStyle {

namespace {

QFont sized(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QPalette paletteOf(const QWidget* widget) {
    return widget ? widget->palette() : QApplication::palette();
}

} // namespace

QFont body() {
    return sized(13);
}
QFont caption() {
    return sized(10);
}
QFont callout() {
    return sized(12);
}
QFont headline() {
    return sized(13, QFont::DemiBold);
}
QFont title3() {
    return sized(15);
}
QFont title2() {
    return sized(17);
}

QFont serif(int pixelSize) {
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixelSize);
    return font;
}

QFont monospacedCaption() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    return font;
}

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

QColor primary(const QWidget* widget) {
    return paletteOf(widget).color(QPalette::WindowText);
}
QColor secondary(const QWidget* widget, qreal opacity) {
    return withAlpha(primary(widget), 0.55 * opacity);
}
QColor tertiary(const QWidget* widget) {
    return withAlpha(primary(widget), 0.3);
}
QColor accent(const QWidget* widget) {
    return paletteOf(widget).color(QPalette::Highlight);
}
QColor green() {
    return QColor(0x34, 0xC7, 0x59);
}
QColor red() {
    return QColor(0xFF, 0x3B, 0x30);
}

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, withAlpha(primary(parent), 0.12));
    line->setPalette(p);
    return line;
}

void setSecondary(QWidget* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, secondary(label));
    p.setColor(QPalette::Text, secondary(label));
    label->setPalette(p);
}

} // namespace talvoren::ViewStyle

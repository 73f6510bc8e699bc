/*
 * Draws the mark as SVG text and renders that same text into the tray icon, so the shape is
 * defined in one place. Points are written in design units and pass through x() and y() on their
 * way into the path.
 */
#include "ui/BrandMark.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

namespace talvoren::BrandMark {

namespace {

// Design units (a 640-wide box) to the 24 × 16 image: x 184 on the left edge, y 510 on the middle.
constexpr double scale = 24.0 / 640.0;
// With a scale of 0.0375, the stroke's first point (210, 512) becomes 0.975,8.075.
QString x(double v) {
    return QString::number((v - 184) * scale, 'f', 3);
}
QString y(double v) {
    return QString::number((v - 510) * scale + 8, 'f', 3);
}
QString pt(double px, double py) {
    return x(px) + QLatin1Char(',') + y(py);
}

} // namespace

QByteArray svg(const QString& color) {
    // The first call fills %1 to %9 and the second the markers left, %10 to %15, so the order of
    // the points is the order of the stroke.
    const QString path =
        QStringLiteral("M%1 L%2 L%3 L%4 L%5 L%6 C%7 %8 %9 C%10 %11 %12 C%13 %14 %15")
            .arg(pt(210, 512), pt(248, 404), pt(290, 616), pt(332, 446), pt(370, 564), pt(400, 498),
                 pt(424, 444), pt(476, 404), pt(514, 458))
            .arg(pt(550, 506), pt(562, 588), pt(612, 588), pt(654, 588), pt(670, 512), pt(714, 512));
    const double r = 34 * scale;
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"16\" viewBox=\"0 0 24 16\">"
               "<title>Talvoren</title>"
               "<path d=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"%3\" stroke-linecap=\"round\" "
               "stroke-linejoin=\"round\"/>"
               "<circle cx=\"%4\" cy=\"%5\" r=\"%6\" fill=\"%2\"/></svg>")
        .arg(path, color, QString::number(44 * scale, 'f', 3), x(752 + 34), y(478 + 34),
             QString::number(r, 'f', 3))
        .toUtf8();
}

// The text colour is read on the first call, which needs the application to exist; later calls
// return the same icon.
const QIcon& menuBarImage() {
    static const QIcon icon = [] {
        // Trays have no template tinting: take the panel text colour the desktop gives.
        const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
        QSvgRenderer renderer(svg(ink.name()));
        QIcon result;
        // One pixmap for each scale: 24 × 16, 48 × 32 and 72 × 48, each rendered from the vector
        // rather than enlarged.
        for (int factor : {1, 2, 3}) {
            QPixmap pixmap(24 * factor, 16 * factor);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            renderer.render(&painter);
            painter.end();
            result.addPixmap(pixmap);
        }
        return result;
    }();
    return icon;
}

} // namespace talvoren::BrandMark

#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace talvoren {

// Offscreen pictures of views for the render commands and the indicator previews. Main thread.
namespace ViewImage {

// The view laid out at its own size (its size hint) and drawn into an image of `scale` pixels
// per point, over a clear background.
QImage render(QWidget& view, double scale);
// The view at its current size drawn into an image of `scale` pixels per point, over a clear
// background: a double-resolution picture whatever the screen's pixel ratio.
QImage draw(QWidget& view, double scale);
// What a shown top-level window currently displays, at its screen's pixel ratio; null when the
// window has nothing to draw.
QImage capture(QWidget& window);
// Encodes the image as PNG and replaces `path` with it, whole; throws the write error (a
// std::runtime_error) when it cannot.
void write(const QImage& image, const QString& path);
// The same, reporting failure as false.
bool tryWrite(const QImage& image, const QString& path);

} // namespace ViewImage

} // namespace talvoren

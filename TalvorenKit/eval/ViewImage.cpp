#include "eval/ViewImage.h"

#include "platform/Folders.h"

#include <QBuffer>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <stdexcept>

namespace talvoren::ViewImage {

QImage render(QWidget& view, double scale) {
    // Not shown on any screen, but shown as far as layouts go: they only size what is visible.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    // Its own size, not adjustSize(): that keeps a window within a share of the screen.
    view.resize(view.sizeHint());
    return draw(view, scale);
}

QImage draw(QWidget& view, double scale) {
    const QSize size = view.size();
    if (size.isEmpty()) return {};
    QImage image(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view.render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter.end();
    return image;
}

QImage capture(QWidget& window) {
    if (window.size().isEmpty()) return {};
    return window.grab().toImage();
}

void write(const QImage& image, const QString& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
        throw std::runtime_error(
            QStringLiteral("The picture for “%1” could not be encoded.").arg(path).toStdString());
    // The whole picture or the old file: a full disk never leaves half a PNG.
    QString why;
    if (!Folders::writeNamedFile(path, bytes, 0644, &why)) throw std::runtime_error(why.toStdString());
}

bool tryWrite(const QImage& image, const QString& path) {
    try {
        write(image, path);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace talvoren::ViewImage

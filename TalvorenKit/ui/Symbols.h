#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

namespace talvoren::Symbols {

// Draws the icon a command or a view names (the names the rest of the program uses, such as
// "magnifyingglass" or "square.and.pencil") into `rect`, in one colour. A few are drawn as
// shapes; the rest are glyphs of the system's sans-serif font. An unknown name draws a dot.
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);
// The same as a pixmap of `size` × `size` logical pixels.
QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// A symbol as a fixed-size widget, in the secondary text colour.
class View : public QWidget {
public:
    View(QString name, int size, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
};

} // namespace talvoren::Symbols

#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;

namespace talvoren::Symbols {

// Draws the icon a command or a view names (the names the rest of the program uses, such as
// "magnifyingglass" or "square.and.pencil") into `rect`, in one colour, as line drawings in the
// style of the home window's icons. An unknown name draws a dot and is noted in `missedNames`.
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);
// Whether `name` has a drawing of its own (else it draws the dot).
bool draws(const QString& name);
// The names drawn as a dot so far in this process, sorted.
QStringList missedNames();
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

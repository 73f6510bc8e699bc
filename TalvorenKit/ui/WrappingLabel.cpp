#include "ui/WrappingLabel.h"

#include <QResizeEvent>

namespace talvoren {

WrappingLabel::WrappingLabel(QWidget* parent) : WrappingLabel(QString(), parent) {}

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

QSize WrappingLabel::sizeHint() const {
    QSize size = QLabel::sizeHint();
    if (width() > 0) size.setHeight(heightForWidth(width()));
    return size;
}

QSize WrappingLabel::minimumSizeHint() const {
    QSize size = QLabel::minimumSizeHint();
    if (width() > 0) size.setHeight(heightForWidth(width()));
    return size;
}

void WrappingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (event->oldSize().width() != width()) updateGeometry();
}

} // namespace talvoren

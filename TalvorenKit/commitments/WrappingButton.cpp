/*
 * Measures and paints the button's text with word wrapping, so its height follows from its width.
 * heightForWidth() and paintEvent() must take off the same inset and icon room, or the text could
 * be cut.
 */
#include "commitments/WrappingButton.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace talvoren {

WrappingButton::WrappingButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFlat(true);
}

int WrappingButton::lead() const {
    return icon().isNull() ? 0 : iconSize().width() + 4;
}

// At width 104 without an icon the text gets 100; two lines of 15 then give 30 + 4 = 34. max()
// keeps the text width positive on a very narrow button.
int WrappingButton::heightForWidth(int width) const {
    return fontMetrics()
               .boundingRect(QRect(0, 0, std::max(1, width - 2 * inset - lead()), 100000), Qt::TextWordWrap,
                             text())
               .height() +
           2 * inset;
}

QSize WrappingButton::sizeHint() const {
    const int height = width() > 0 ? heightForWidth(width()) : fontMetrics().height() + 2 * inset;
    return {fontMetrics().horizontalAdvance(text()) + lead() + 2 * inset + 1, height};
}

QSize WrappingButton::minimumSizeHint() const {
    return {40 + lead(), sizeHint().height()};
}

void WrappingButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect inner = rect().adjusted(inset, inset, -inset, -inset);
    if (!icon().isNull()) {
        const QSize size = iconSize();
        // Centred on the first line.
        const int y = inner.top() + (fontMetrics().height() - size.height()) / 2;
        icon().paint(&p, QRect(QPoint(inner.left(), y), size));
    }
    p.setFont(font());
    p.setPen(isDown() ? palette().color(QPalette::Highlight) : palette().color(QPalette::ButtonText));
    p.drawText(inner.adjusted(lead(), 0, 0, 0), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text());
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void WrappingButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    // sizeHint() depends on the current width, so the layout must ask again when that changes. A
    // change of height alone is ignored, which avoids needless layout passes.
    if (event->oldSize().width() != width()) updateGeometry();
}

} // namespace talvoren

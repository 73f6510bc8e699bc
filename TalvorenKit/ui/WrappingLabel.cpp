/*
 * Gives a word-wrapped label the height its text needs at the current width, and can cut the text
 * to a number of lines. fit() does the cutting: it lays out m_whole, the text from setWholeText,
 * and passes the part to show to setText. It runs again when the limit, the text, the width or the
 * font changes, so with a limit set the text must come through setWholeText.
 */
#include "ui/WrappingLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextLayout>

#include <algorithm>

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
    // Until the label has a width, QLabel's own height stands.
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
    // Line breaks depend on the width alone, so a change of height, which updateGeometry may bring
    // about, starts no new round of fitting.
    if (event->oldSize().width() != width()) {
        fit();
        updateGeometry();
    }
}

void WrappingLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) fit();
}

void WrappingLabel::setMaxLines(int lines) {
    m_maxLines = lines;
    fit();
}

void WrappingLabel::setWholeText(const QString& text) {
    m_whole = text;
    if (m_maxLines > 0)
        fit();
    else
        setText(text);
}

void WrappingLabel::fit() {
    // Without a limit the label shows what setText gave it.
    if (m_maxLines <= 0) return;
    QString shown = m_whole;
    const int width = std::max(this->width(), minimumWidth());
    if (width > 0) {
        QTextLayout layout(m_whole, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<int> starts;
        // One line past the limit proves the text too long: with a limit of 2 the loop stops at 3
        // starts, and everything from starts.at(1) on is joined into one line and elided to the
        // width.
        for (QTextLine line = layout.createLine(); line.isValid() && starts.size() <= m_maxLines;
             line = layout.createLine()) {
            line.setLineWidth(width);
            starts << line.textStart();
        }
        layout.endLayout();
        if (starts.size() > m_maxLines) {
            const int last = starts.at(m_maxLines - 1);
            shown = m_whole.left(last) +
                    QFontMetrics(font()).elidedText(m_whole.mid(last).simplified(), Qt::ElideRight, width);
        }
    }
    setToolTip(shown == m_whole ? QString() : m_whole);
    if (text() != shown) setText(shown);
}

} // namespace talvoren

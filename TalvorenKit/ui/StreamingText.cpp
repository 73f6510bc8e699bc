/*
 * Shows a growing text in a read-only editor that looks like a label. When the new text continues
 * the shown one, setText inserts just the rest at the end. The layout then reports its new size
 * and fitHeight fixes the widget's height to it. A new width leads there too, through resizeEvent,
 * and the size hints pass that height on to the surrounding layout.
 */
#include "ui/StreamingText.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <cmath>

namespace talvoren {

StreamingText::StreamingText(const QString& text, QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The bubble behind it shows through, as behind a label.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    document()->setDocumentMargin(0);
    // Connected before the first setText below, so that laying out the first text already sets the
    // height.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    setText(text);
}

void StreamingText::setText(const QString& text) {
    if (text == m_text) return;
    // Every string starts with an empty one, hence the first check. With "Hel" shown, "Hello"
    // inserts "lo".
    if (!m_text.isEmpty() && text.startsWith(m_text)) {
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(text.mid(m_text.size()));
    } else {
        setPlainText(text);
    }
    m_text = text;
}

void StreamingText::setTextColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

QSize StreamingText::sizeHint() const {
    return {QTextEdit::sizeHint().width(), height()};
}

QSize StreamingText::minimumSizeHint() const {
    return {0, height()};
}

void StreamingText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // Only a new width can wrap the lines differently; the height changes fitHeight makes itself
    // need no second pass.
    if (event->oldSize().width() != event->size().width()) fitHeight();
}

// As tall as its lines at the width it has: it never scrolls, the conversation around it does.
void StreamingText::fitHeight() {
    const int lines = int(std::ceil(document()->size().height()));
    const int h = lines + 2 * frameWidth();
    if (h != height()) setFixedHeight(h);
    verticalScrollBar()->setValue(0);
}

} // namespace talvoren

#pragma once

#include <QTextEdit>

namespace talvoren {

// Plain text that wraps over as many lines as it needs, is selectable, and grows at its end: text
// that extends what it shows is added, not set anew, so only the paragraph it lands in is laid out
// again. An answer streaming in then costs each frame what arrived, not all that is shown.
class StreamingText : public QTextEdit {
public:
    explicit StreamingText(const QString& text, QWidget* parent);

    // Adds what `text` has beyond the text shown when it begins with it; sets it anew otherwise.
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setTextColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();
    QString m_text;
};

} // namespace talvoren

#pragma once

#include <QLabel>

namespace talvoren {

// A plain-text label that wraps and asks for the height of its lines at its own width. QLabel's own
// hint is measured at a narrow guessed width, so a column of nested layouts would otherwise cut a
// long title or question, or spread its lines apart.
class WrappingLabel : public QLabel {
public:
    explicit WrappingLabel(QWidget* parent);
    WrappingLabel(const QString& text, QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // At most `lines` lines of the text set with setWholeText (0: no limit); a longer text ends
    // in "…" on the last line and is read whole in the tooltip.
    void setMaxLines(int lines);
    void setWholeText(const QString& text);
    QString wholeText() const { return m_whole; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();
    int m_maxLines = 0;
    QString m_whole;
};

} // namespace talvoren

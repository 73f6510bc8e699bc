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

protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace talvoren

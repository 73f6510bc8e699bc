#pragma once

#include <QPushButton>

namespace talvoren {

// A flat button whose text wraps onto more lines instead of being cut (a meeting's title), with
// its icon, when it has one, before the first line.
class WrappingButton : public QPushButton {
public:
    WrappingButton(const QString& text, QWidget* parent);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Room the icon takes before the text.
    int lead() const;
    static constexpr int inset = 2;
};

} // namespace talvoren

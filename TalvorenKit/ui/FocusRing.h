#pragma once

#include <QFocusFrame>

class QPainter;

namespace talvoren {

// The ring around the widget that has the keyboard focus, drawn over it in the accent colour.
// The app's own controls paint themselves without the style's focus mark, so one ring for every
// window keeps the focus visible wherever Tab lands. Text fields show their caret instead.
class FocusRing final : public QFocusFrame {
public:
    // Follows the focus of every window of the running application; once per application.
    static void install();
    // Whether `widget`, when focused, is ringed.
    static bool rings(const QWidget* widget);
    // `view` paints parts the focus moves among and rings the one focused itself, with paint().
    static void ringsItsOwn(QWidget* view);
    // The ring just outside `edge` (in `painter`'s coordinates), in the colours `view` draws in.
    static void paint(QPainter& painter, const QRectF& edge, const QWidget* view);
    // The widget ringed now, or null.
    static QWidget* ringed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    using QFocusFrame::QFocusFrame;
};

} // namespace talvoren

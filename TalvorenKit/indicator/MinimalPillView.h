#pragma once

#include "indicator/IndicatorView.h"

namespace talvoren {

// The minimal style: one dark capsule 42 points tall with a pulsing dot, a level meter, the
// mode's name and the live words; a spinner, a check or a message after the take. Uses its own
// accents, not the colour theme, and moves whatever the reduce-motion setting.
class MinimalPillView : public IndicatorView {
    Q_OBJECT

public:
    static constexpr double height = 42;
    static constexpr double textWidth = 300;

    MinimalPillView(PillModel& model, FrameClock& clock, QWidget* parent = nullptr);

    QSizeF contentSize() const override;
    bool animating() const override;
    bool capsInLowPower() const override { return false; }

    // The style's accent for the model's mode and lock.
    static QColor accentOf(const PillModel& model);
    // Height of meter bar `i` at time `t` for level `level`.
    static double barHeight(int i, double t, double level);

protected:
    void paintContent(QPainter& painter) override;
};

} // namespace talvoren

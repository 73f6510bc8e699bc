#pragma once

#include <QColor>
#include <QDateTime>
#include <QSizeF>
#include <QWidget>

#include <optional>

namespace talvoren {

class FrameClock;
class PillModel;

// Base of the indicator's style views: draws in points at the user's scale, with room around
// the drawing for glows and shadows, at the shared frame clock's time. Holds no data of its own
// beyond animation state.
class IndicatorView : public QWidget {
    Q_OBJECT

public:
    // Room around the drawing for glows and shadows, in points.
    static constexpr double margin = 24;

    IndicatorView(PillModel& model, FrameClock& clock, bool reduceMotion, QWidget* parent = nullptr);

    // The drawing's own size for the model's state, in points (what the layout stacks).
    virtual QSizeF contentSize() const = 0;
    // Whether the drawing moves now, so the frame clock must run.
    virtual bool animating() const = 0;
    // Whether this style wants its frames capped in low-power mode.
    virtual bool capsInLowPower() const { return true; }

    void setScale(double scale);
    double scale() const { return m_scale; }
    void setOpacity(double opacity);
    bool reduceMotion() const { return m_reduceMotion; }
    QSize sizeHint() const override;
    // The drawing's rectangle in widget coordinates.
    QRectF contentRect() const;

protected:
    // The model's phase changed (view-local animation state restarts here).
    virtual void phaseChanged() {}
    void paintEvent(QPaintEvent* event) final;
    // Paints in points with the drawing's top-left at (0, 0).
    virtual void paintContent(QPainter& painter) = 0;
    // Motion time in seconds since 2001, or 0 when motion is reduced.
    double motionTime() const;
    QDateTime now() const;
    // The accent of the model's mode and theme at this frame.
    QColor accent(bool error) const;

    PillModel& m_model;
    FrameClock& m_clock;

private:
    bool m_reduceMotion;
    double m_scale = 1;
    double m_opacity = 1;
};

} // namespace talvoren

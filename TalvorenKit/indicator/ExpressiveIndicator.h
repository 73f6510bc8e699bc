#pragma once

#include "indicator/HaloView.h"
#include "indicator/IndicatorPaint.h"
#include "indicator/IndicatorTypes.h"
#include "indicator/IndicatorView.h"
#include "indicator/SubviewTransition.h"

#include <QImage>
#include <QPointF>
#include <QVector>

namespace talvoren {

// The orb, island, bars and line styles while a take records; the halo drawing in every other
// phase. Everything is drawn from the meter's smoothed level (and bands) and the frame time.
class ExpressiveIndicator : public IndicatorView {
    Q_OBJECT

public:
    ExpressiveIndicator(PillModel& model, IndicatorStyle style, FrameClock& clock, bool reduceMotion,
                        QWidget* parent = nullptr);

    IndicatorStyle style() const { return m_style; }
    QSizeF contentSize() const override;
    bool animating() const override;
    // Styles other than orb, island and bars draw the line.
    static QSizeF recordingSize(IndicatorStyle style, bool locked);

    // Frame maths of the drawings, for the given time and level.
    static double islandBarHeight(int i, double t, double level);
    static double barsHeight(int i, double t, double level, const AudioMeter::Bands& bands);
    // The line's height at x (the middle outside the drawing).
    static double lineY(double x, double width, double height, double t, double level);
    static QVector<QPointF> linePoints(double width, double height, double t, double level);
    static double orbScale(double t, double level);

    // Follows the phase: the recording drawing comes in scaling up from 0.85 and fading in, and
    // leaves the same way back, when the change is `animated` (it comes with the captions switch)
    // and motion is not reduced; otherwise the drawings swap at once.
    void follow(bool animated);
    // How far the recording drawing is in at the frame's time, 0 to 1.
    double drawingIn() const;

protected:
    void phaseChanged() override;
    void paintContent(QPainter& painter) override;

private:
    bool recording() const;
    QSizeF drawingSize() const;
    void paintDrawing(QPainter& painter);
    void paintOrb(QPainter& painter, double t, double level, const QColor& accent);
    void paintIsland(QPainter& painter, double t, double level, const QColor& accent);
    void paintBars(QPainter& painter, double t, double level, const QColor& accent);
    void paintLine(QPainter& painter, double t, double level, const QColor& accent);

    IndicatorStyle m_style;
    HaloDrawing m_halo;
    SubviewTransition m_drawingMotion;
    // The line's frame and its shading per column, kept between frames.
    QImage m_lineImage;
    QVector<QRgb> m_lineShading;
    QRgb m_lineShadingKey = 0;
    QVector<double> m_lineEdges;
    // The orb's frame and its working layers, kept between frames.
    // The orb's layers at every size step the voice reaches (a few hundred kilobytes).
    IndicatorPaint::ImageCache m_orbMasks{192};
    QImage m_orbFrame;
    QImage m_orbTint;
    QImage m_orbSphere;
    QImage m_orbSheen;
};

} // namespace talvoren

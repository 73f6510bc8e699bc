#pragma once

#include "indicator/IndicatorPaint.h"
#include "indicator/IndicatorView.h"
#include "indicator/PillModel.h"

#include <QDateTime>

#include <optional>

namespace talvoren {

// The halo drawing: a dark glass capsule 30 points tall with the dot wave, labels, the drawn
// check or a message, and a glow that breathes with the voice. Shared by the halo style and by
// the expressive styles outside recording.
class HaloDrawing {
public:
    static constexpr double height = 30;
    static constexpr double padding = 14;
    static constexpr double spacing = 9;

    // The capsule's spring as it comes out of hiding: response 0.35 s, damping fraction 0.85.
    static constexpr double appearResponse = 0.35;
    static constexpr double appearDamping = 0.85;
    // Settled within a thousandth by then.
    static constexpr double appearSeconds = 0.46;

    // Restarts the check's stroke when the model enters the done phase, and the capsule's fade and
    // scale from 92 % when it comes out of hiding and `appear` is set.
    void follow(const PillModel& model, const QDateTime& now, bool appear = false);
    // How far the capsule has come in at `now`: 1 once it has settled.
    double appearance(const QDateTime& now) const;
    QSizeF size(const PillModel& model, const QDateTime& now) const;
    bool animating(const PillModel& model, const QDateTime& now) const;
    // `time` is the motion time (0 when reduced); `accent` the frame's accent without error.
    void paint(QPainter& painter, PillModel& model, const QDateTime& now, double time, const QColor& accent,
               const QColor& errorAccent) const;

    // The processing label shown beside the thinking wave; none for the two standard steps.
    static std::optional<QString> processingLabel(const QString& step);
    // Whether the dot wave takes the fluid palette.
    static bool fluidWave(const PillModel& model);

private:
    PillModel::Phase m_lastPhase;
    std::optional<QDateTime> m_checkStart;
    std::optional<QDateTime> m_appearStart;
    // The voice glow, drawn once without colour and tinted with the accent (which moves) each frame.
    mutable IndicatorPaint::ImageCache m_glowMasks{4};
    mutable QImage m_glowTinted;
};

// The default indicator style.
class HaloView : public IndicatorView {
    Q_OBJECT

public:
    HaloView(PillModel& model, FrameClock& clock, bool reduceMotion, QWidget* parent = nullptr);

    QSizeF contentSize() const override;
    bool animating() const override;

protected:
    void phaseChanged() override;
    void paintContent(QPainter& painter) override;

private:
    HaloDrawing m_drawing;
};

} // namespace talvoren

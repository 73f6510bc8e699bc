#pragma once

#include "indicator/IndicatorPaint.h"
#include "indicator/IndicatorView.h"
#include "indicator/PillModel.h"

#include <QDateTime>
#include <QStringList>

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

    // Changes of phase (and the capsule's coming and going) move along a spring of response
    // 0.35 s and damping fraction 0.85; changes of mode along one of 0.3 s without overshoot.
    static constexpr double phaseResponse = 0.35;
    static constexpr double phaseDamping = 0.85;
    static constexpr double modeResponse = 0.3;
    static constexpr double modeDamping = 1;
    static constexpr double appearResponse = phaseResponse;
    static constexpr double appearDamping = phaseDamping;
    // Settled within a thousandth by then.
    static constexpr double appearSeconds = 0.46;

    // Follows the model's phase and mode: restarts the check's stroke in the done phase and, when
    // `animate` is set, fades and scales the capsule from 92 % as it comes out of hiding and back
    // to 92 % as it goes, and springs its width to the new content on a change of phase or mode.
    void follow(const PillModel& model, const QDateTime& now, bool animate = false);
    // How far the capsule has come in at `now`: 1 once it has settled, 0 once it has gone.
    double appearance(const QDateTime& now) const;
    // Width for the layout: while the capsule resizes it is the spring's width, while it goes the
    // last width shown.
    QSizeF size(const PillModel& model, const QDateTime& now) const;
    bool animating(const PillModel& model, const QDateTime& now) const;
    // `time` is the motion time (0 when reduced); `accent` the frame's accent without error.
    void paint(QPainter& painter, PillModel& model, const QDateTime& now, double time, const QColor& accent,
               const QColor& errorAccent) const;

    // The processing label shown beside the thinking wave; none for the two standard steps.
    static std::optional<QString> processingLabel(const QString& step);
    // Whether the dot wave takes the fluid palette.
    static bool fluidWave(const PillModel& model);
    // Whether a message is shown whole: its two lines hold every word.
    static bool messageFits(const QString& text);
    // `text` in pieces of whole sentences, each fitting the message's two lines, to be shown one
    // after another; a sentence too long alone is a piece of its own, cut where it must be.
    static QStringList messagePieces(const QString& text);
    // The glass capsules drawn afresh so far, not taken from the cache (for the CPU tests).
    quint64 glassDrawings() const { return m_glassDrawings; }

private:
    // A move of the capsule's width from `from` to the content's width.
    struct Resize {
        QDateTime start;
        double from = 0;
        double response = phaseResponse;
        double damping = phaseDamping;
        // The new content fades in along the same spring (a new phase, not a new mode).
        bool fadeIn = false;
    };
    // The capsule going after the model hid: drawn as it was last shown.
    struct Leave {
        QDateTime start;
        PillModel::Phase phase;
        double width = 0;
    };

    // Seconds since `start`, and whether a spring of `response`/`damping` still moves then.
    static bool moving(const QDateTime& start, const QDateTime& now, double response, double damping);
    double resizeProgress(const QDateTime& now) const;
    double leaving(const QDateTime& now) const;
    void paintGlass(QPainter& painter, const QRectF& box, double layerScale, bool resizing) const;

    PillModel::Phase m_lastPhase;
    DictationMode m_lastMode = DictationMode::dictation;
    std::optional<QDateTime> m_checkStart;
    std::optional<QDateTime> m_appearStart;
    std::optional<Resize> m_resize;
    std::optional<Leave> m_leave;
    // The width last shown, where a new resize starts from.
    mutable double m_shownWidth = 0;
    // The voice glow, drawn once without colour and tinted with the accent (which moves) each frame.
    mutable IndicatorPaint::ImageCache m_glowMasks{4};
    mutable QImage m_glowTinted;
    mutable qint64 m_glowTintedMask = 0;
    mutable QRgb m_glowTintedColour = 0;
    // The glass at the width of a resize frame, kept only while the capsule resizes.
    mutable QImage m_glassStretched;
    mutable quint64 m_glassDrawings = 0;
};

// The default indicator style.
class HaloView : public IndicatorView {
    Q_OBJECT

public:
    HaloView(PillModel& model, FrameClock& clock, bool reduceMotion, QWidget* parent = nullptr);

    QSizeF contentSize() const override;
    bool animating() const override;
    const HaloDrawing& drawing() const { return m_drawing; }

protected:
    void phaseChanged() override;
    void modeChanged();
    void paintContent(QPainter& painter) override;

private:
    HaloDrawing m_drawing;
};

} // namespace talvoren

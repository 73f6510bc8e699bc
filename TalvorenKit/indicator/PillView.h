#pragma once

#include "indicator/SubviewTransition.h"

#include <QRegion>
#include <QWidget>

#include <functional>

namespace talvoren {

class CaptionsCard;
class FrameClock;
class MotionSettings;
class PillModel;
class WriteInChip;

// The whole content of the indicator panel: the chosen style's view, the captions card and the
// write-in chip, stacked and placed in the panel and scaled by the user's size setting. It runs
// the one frame timer while something moves and reports the chip's frame into the model.
class PillView : public QWidget {
    Q_OBJECT

public:
    PillView(PillModel& model, MotionSettings& motion, QWidget* parent = nullptr);
    ~PillView() override;

    FrameClock& frameClock() { return *m_clock; }
    void setAlpha(double alpha);
    // Whether the captions card shows for the model's state.
    static bool showsCaptions(const PillModel& model);
    // Whether the write-in chip shows for the model's state.
    static bool showsChip(const PillModel& model);
    // Where something is drawn, without the room for glows and shadows (the window's shape when no
    // compositor blends its clear parts).
    QRegion drawnRegion() const;
    // The current style view, card and chip (for tests); null when absent.
    QWidget* styleView() const { return m_style; }
    CaptionsCard* captionsCard() const { return m_card; }
    WriteInChip* chip() const { return m_chip; }
    // The card's and the chip's coming and going (for tests).
    const SubviewTransition& cardMotion() const { return m_cardMotion; }
    const SubviewTransition& chipMotion() const { return m_chipMotion; }
    // Shows each frame's changed region (in the view's coordinates) in place of a repaint.
    void setPresenter(std::function<void(const QRegion&)> present) { m_present = std::move(present); }

Q_SIGNALS:
    // After every layout of the group.
    void laidOut();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void relayout();
    void updateClock();
    bool transitionsMoving() const;

    PillModel& m_model;
    MotionSettings& m_motion;
    FrameClock* m_clock = nullptr;
    QWidget* m_style = nullptr;
    CaptionsCard* m_card = nullptr;
    WriteInChip* m_chip = nullptr;
    int m_builtStyle = -1;
    bool m_builtRecording = false;
    double m_alpha = 1;
    bool m_lowPower = false;
    QSizeF m_laidOutSize;
    QSizeF m_laidOutCardSize;
    SubviewTransition m_cardMotion;
    SubviewTransition m_chipMotion;
    bool m_showedCaptions = false;
    bool m_wasMoving = false;
    // The card changed since the last frame was put out.
    bool m_cardChanged = false;
    bool m_built = false;
    std::function<void(const QRegion&)> m_present;
};

} // namespace talvoren

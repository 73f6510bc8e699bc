#pragma once

#include <QWidget>

namespace talvoren {

class PillModel;
class PillView;
class MotionSettings;

// The floating window the indicator is drawn in: frameless, translucent, above other windows,
// on every workspace, never focused, and click-through unless the controller says otherwise.
class PillPanel : public QWidget {
    Q_OBJECT

public:
    PillPanel(PillModel& model, MotionSettings& motion);
    ~PillPanel() override;

    PillView& view() { return *m_view; }
    // Orders the panel in without activating it.
    void orderFront();
    void orderOut();
    // Clicks pass through to the window below while set.
    void setIgnoresMouse(bool ignore);
    bool ignoresMouse() const { return m_ignoresMouse; }
    // Whether the window has a clear background (a compositor blends it with what lies below).
    bool isClear() const { return testAttribute(Qt::WA_TranslucentBackground); }
    // The fade's alpha; drawn by the view and given to the window.
    void setAlpha(double alpha);
    double alpha() const { return m_alpha; }

protected:
    bool event(QEvent* event) override;

private:
    void setClear(bool clear);
    void applyInputFlag();
    void updateShape();

    PillView* m_view = nullptr;
    bool m_ignoresMouse = true;
    double m_alpha = 0;
    bool m_composited = true;
};

} // namespace talvoren

#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>

namespace talvoren {

class PillModel;
class PillView;
class MotionSettings;
class WindowFrames;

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
    // Frames put into the window directly, past the toolkit's painting (for tests and the benchmark).
    quint64 framesPut() const { return m_framesPut; }
    // Without a compositor: what the screen showed where the panel stands, taken as it came in;
    // the drawing goes over it instead of over black. Null with a compositor and while hidden.
    const QImage& underneath() const { return m_under; }
    // A hidden panel gives back its native window, and with it the window's images in shared
    // memory, once it has not been shown again for this long; the next take makes new ones.
    static constexpr std::chrono::seconds keepWindowFor{30};
    void setKeepWindowFor(std::chrono::milliseconds keep) { m_release.setInterval(keep); }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setClear(bool clear);
    void captureUnderneath();
    void applyInputFlag();
    void updateShape();
    void present(const QRegion& dirty);
    void releaseWindow();

    PillView* m_view = nullptr;
    bool m_ignoresMouse = true;
    double m_alpha = 0;
    bool m_composited = true;
    std::unique_ptr<WindowFrames> m_frames;
    WId m_framesWindow = 0;
    quint64 m_framesPut = 0;
    QImage m_under;
    QTimer m_release;
};

} // namespace talvoren

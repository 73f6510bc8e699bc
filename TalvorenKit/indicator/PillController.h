#pragma once

#include "indicator/PillModel.h"
#include "indicator/PillPlacement.h"
#include "indicator/PillTimers.h"
#include "settings/SharedTypes.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace talvoren {

class AppSettings;
class MotionSettings;
class PillPanel;
class ScreenReader;

// Owns the floating indicator panel and its model: opens the indicator for a take, places it
// next to the caret or at the screen's edge, fades it in and out, hides it after a delay, takes
// clicks only over the write-in chip and announces each state to screen-reader users. The panel
// never takes the keyboard focus. Main thread only.
class PillController : public QObject {
    Q_OBJECT

public:
    static constexpr double fadeInSeconds = 0.18;
    static constexpr double fadeOutSeconds = 0.22;
    static constexpr double mouseCheckSeconds = 0.08;
    static constexpr int panelWidth = 760;
    static constexpr int panelHeight = 330;

    // What the controller reads and where it speaks; every member must outlive it.
    struct Services {
        AppSettings* settings = nullptr;
        ScreenReader* screenReader = nullptr;
        MotionSettings* motion = nullptr;
        PillTimers* timers = nullptr;
        // The pointer in global coordinates; QCursor::pos() when unset.
        std::function<QPoint()> cursor;
        // The screens placement chooses from; the desktop's when unset.
        std::function<QList<PillPlacement::Screen>()> screens;
    };

    // The application's: shared settings, the desktop's screen reader and motion settings.
    explicit PillController(QObject* parent = nullptr);
    explicit PillController(const Services& services, QObject* parent = nullptr);
    ~PillController() override;

    PillModel& model() { return *m_model; }
    const PillModel& model() const { return *m_model; }

    // Opens the indicator for a new take. `anchor` is the caret rectangle in global screen
    // coordinates (y down), or none for the screen's edge.
    void showRecording(DictationMode mode, bool locked, const std::optional<QRectF>& anchor);
    // Cancels a pending hide and fades the panel in, placing it first unless it clearly shows.
    void present();
    // Hides the panel `seconds` from now unless something is presented meanwhile.
    void scheduleHide(double seconds);
    // The finished take; the typed text stays on the captions card when captions are on.
    void success(const QString& text, const std::optional<QString>& typed);
    // Fades the panel out; only the newest show or hide decides what stays.
    void hide();
    // Speaks `text` when a screen reader runs.
    void announce(const QString& text);
    // Speaks `text` as a step of the work when a screen reader runs: said only while nothing else
    // is, and cut short by the take's result.
    void announceProgress(const QString& text);
    // Developer check of the write-in chip's click target: prints what it finds and grabs the
    // screen around the chip into a private file.
    void chipCheck();

    // The panel window (for tests and the demo).
    PillPanel& panel() { return *m_panel; }
    int generation() const { return m_generation; }
    // The panel's alpha value now (0 when ordered out).
    double alpha() const;
    // Whether the panel lets clicks through now.
    bool ignoresMouse() const;
    // Whether a delayed hide is pending.
    bool hidePending() const { return m_hideWork.has_value(); }
    // The caret anchor of the current take.
    std::optional<QRectF> anchor() const { return m_anchor; }

Q_SIGNALS:
    // The panel was ordered out at the end of a fade.
    void hidden();

private:
    void cycleWriteIn();
    void watchMouse();
    void checkMouse();
    QPoint origin();
    void fadeTo(double target, double seconds, std::function<void()> completion);
    void fadeStep();
    QList<PillPlacement::Screen> screens() const;

    Services m_services;
    std::unique_ptr<PillTimers> m_ownTimers;
    std::unique_ptr<PillModel> m_model;
    std::unique_ptr<PillPanel> m_panel;
    std::optional<PillTimers::Id> m_hideWork;
    std::optional<QRectF> m_anchor;
    int m_generation = 0;
    std::optional<PillTimers::Id> m_mouseTimer;

    struct Fade {
        double from = 0;
        double to = 0;
        QDateTime start;
        double seconds = 0;
        std::function<void()> completion;
        std::optional<PillTimers::Id> step;
    };
    Fade m_fade;
};

} // namespace talvoren

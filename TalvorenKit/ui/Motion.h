#pragma once

#include <QGraphicsEffect>
#include <QObject>
#include <QTimer>

#include <functional>

namespace talvoren {

// The home window's transitions: a value that moves to a target along a spring or an ease-out
// curve, redrawn at most 60 times a second while it moves. With reduce motion on, or for a view
// drawn offscreen (nobody watches it move), every change lands at once.
namespace Motion {

// A spring of `response` seconds and `damping` fraction released at 0: its position after
// `seconds`, heading for 1 (an underdamped one overshoots a little).
double spring(double seconds, double response, double damping);
// Seconds until that spring has settled within a thousandth of its move.
double settleSeconds(double response, double damping);
// The standard ease-out curve over `duration` seconds, 0 to 1.
double easeOut(double seconds, double duration);

// Where transitions read the time (monotonic milliseconds) and the user's reduce-motion choice.
// The app's read the system; tests put their own clock in.
struct Environment {
    std::function<qint64()> clock;
    std::function<bool()> reduceMotion;
};
Environment& environment();

// Milliseconds until the `frames`-th next tick of a clock 30 times a second, shared by the
// animations of the process that run for long: those that wake on it wake, and paint, together
// rather than each on its own tick. At least 1.
int untilFrame(int frames = 1);

} // namespace Motion

// Main thread. `changed` fires for every frame and once at the end.
class Transition : public QObject {
    Q_OBJECT
public:
    enum class Curve { spring, easeOut };

    // A spring of `length` seconds' response and `damping` fraction, or an ease-out of `length`.
    Transition(Curve curve, double length, double damping = 1.0, QObject* parent = nullptr);

    // Moves from where it is now to `target`; at once when `animated` is false or motion is reduced.
    void animate(double target, bool animated = true);
    double value() const { return m_value; }
    double target() const { return m_to; }
    bool isRunning() const { return m_frames.isActive(); }
    // Reads the clock and moves on; the frame timer calls it, tests call it after moving the clock.
    void step();

Q_SIGNALS:
    void changed();

private:
    double progress(double seconds) const;
    double settleSeconds() const;

    Curve m_curve;
    double m_length;
    double m_damping;
    double m_from = 0;
    double m_to = 0;
    double m_value = 0;
    qint64 m_startedAt = 0;
    QTimer m_frames;
};

// Where a view comes from as it appears: moved by `offset` and scaled by `scale` about its centre.
struct AppearFrom {
    QPointF offset;
    qreal scale = 1;
};

// Fades a widget in from the look `from` as `transition` goes from 0 to 1 (and out again as it
// goes back). A spring's overshoot carries the move and the scale a little past the target.
class AppearEffect final : public QGraphicsEffect {
    Q_OBJECT
public:
    AppearEffect(Transition& transition, AppearFrom from, QObject* parent = nullptr);
    // Slides up by `rise` points.
    AppearEffect(Transition& transition, qreal rise, QObject* parent = nullptr);

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    Transition& m_transition;
    AppearFrom m_from;
};

// Whether a view may move: motion is not reduced and the view is drawn on a screen.
bool mayAnimate(const QWidget* view);

// How a view comes and goes: the curve of its move and where it comes from.
struct Entrance {
    Transition::Curve curve = Transition::Curve::easeOut;
    double length = 0.25;
    AppearFrom from;
};

// Shows `view`, fading it in from `entrance.from`; hides it, fading it out the same way, when
// `shown` is false. The effect goes once the view has arrived, so a settled view costs nothing
// to draw; at once when the view may not move. A new call takes over from a running one.
void playEntrance(QWidget* view, bool shown, const Entrance& entrance);
// The transition of a view still coming or going, else none.
const Transition* runningEntrance(const QWidget* view);

} // namespace talvoren

/*
 * Works out where a moving value stands from the time passed, and paints widgets by it. A timer
 * makes Transition read the shared clock, set its value and send changed; AppearEffect then
 * repaints the view from that value. Since the position comes from elapsed time and not from
 * counted frames, a late frame skips ahead without slowing the move. playEntrance joins both to a
 * view and takes them off again at the end.
 */
#include "ui/Motion.h"

#include "platform/ScreenReader.h"

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <numbers>

namespace talvoren {

namespace Motion {

// The response must be above 0. Damping of 1 or more takes the critical form, since the other one
// would divide by a wave of 0 at exactly 1 and take the root of a negative number above it. With
// response 0.5 and damping 1, 0.25 s gives 1 - e^-π * (1 + π), about 0.82.
double spring(double seconds, double response, double damping) {
    if (seconds <= 0) return 0;
    const double omega = 2 * std::numbers::pi / response;
    if (damping >= 1) return 1 - std::exp(-omega * seconds) * (1 + omega * seconds);
    const double decay = damping * omega;
    const double wave = omega * std::sqrt(1 - damping * damping);
    return 1 -
           std::exp(-decay * seconds) * (std::cos(wave * seconds) + decay / wave * std::sin(wave * seconds));
}

double settleSeconds(double response, double damping) {
    // The envelope e^(-ζωt) is within a thousandth by then.
    return std::log(1000.0) * response / (2 * std::numbers::pi * std::min(damping, 1.0));
}

double easeOut(double seconds, double duration) {
    // Tested first, so a duration of 0 gives 1 and never reaches the division below.
    if (seconds >= duration) return 1;
    if (seconds <= 0) return 0;
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(seconds / duration);
}

Environment& environment() {
    static Environment environment{[] {
                                       static QElapsedTimer timer = [] {
                                           QElapsedTimer t;
                                           t.start();
                                           return t;
                                       }();
                                       return timer.elapsed();
                                   },
                                   [] { return MotionSettings::system().reduceMotion(); }};
    return environment;
}

int untilFrame(int frames) {
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    constexpr qint64 tickUs = 1000000 / 30;
    const qint64 now = clock.nsecsElapsed() / 1000;
    // Ticks are 33333 µs apart. At 50000 µs the next is at 66666, and the 16666 left round up to
    // 17 ms; rounded down, the wake could come before the tick and aim at the same one again.
    const qint64 due = (now / tickUs + std::max(1, frames)) * tickUs;
    return int(std::max<qint64>(1, (due - now + 999) / 1000));
}

} // namespace Motion

bool mayAnimate(const QWidget* view) {
    const QWidget* window = view ? view->window() : nullptr;
    if (window && window->testAttribute(Qt::WA_DontShowOnScreen)) return false;
    return !Motion::environment().reduceMotion();
}

namespace {
const char* entranceName = "talvorenEntrance";

Transition* entranceOf(const QWidget* view) {
    return view->findChild<Transition*>(QLatin1String(entranceName), Qt::FindDirectChildrenOnly);
}
} // namespace

const Transition* runningEntrance(const QWidget* view) {
    return view ? entranceOf(view) : nullptr;
}

void playEntrance(QWidget* view, bool shown, const Entrance& entrance) {
    if (!view) return;
    double from = view->isHidden() ? 0.0 : 1.0;
    if (Transition* running = entranceOf(view)) {
        from = running->value();
        // The effect refers to the transition, so it goes first. The transition is deleted at
        // once, not later, so that its old handler cannot hide the view and entranceOf finds only
        // the new one.
        view->setGraphicsEffect(nullptr);
        delete running;
    }
    const double to = shown ? 1.0 : 0.0;
    if (from == to || !mayAnimate(view) || (!shown && view->isHidden())) {
        view->setVisible(shown);
        return;
    }
    auto* transition = new Transition(entrance.curve, entrance.length, 1.0, view);
    transition->setObjectName(QLatin1String(entranceName));
    // Sets the starting value before the handler below is connected; heard there, this changed
    // would pass for the end of the move.
    transition->animate(from, false);
    view->setGraphicsEffect(new AppearEffect(*transition, entrance.from));
    view->setVisible(true);
    QObject::connect(transition, &Transition::changed, view, [view, transition, shown] {
        if (transition->isRunning()) return;
        view->setGraphicsEffect(nullptr);
        // Without its name runningEntrance no longer finds it. The deletion has to wait for the
        // event loop because the transition is still sending changed here.
        transition->setObjectName({});
        transition->deleteLater();
        if (!shown) view->hide();
    });
    transition->animate(to);
}

Transition::Transition(Curve curve, double length, double damping, QObject* parent)
    : QObject(parent), m_curve(curve), m_length(length), m_damping(damping) {
    m_frames.setInterval(1000 / 60);
    connect(&m_frames, &QTimer::timeout, this, &Transition::step);
}

void Transition::animate(double target, bool animated) {
    // The same target again neither restarts a running move nor sends changed. A new one starts
    // from the present value with a new start time, so the position does not jump but the speed
    // starts over.
    if (target == m_to && (isRunning() || m_value == target)) return;
    m_from = m_value;
    m_to = target;
    if (!animated || Motion::environment().reduceMotion()) {
        m_frames.stop();
        m_value = target;
        Q_EMIT changed();
        return;
    }
    m_startedAt = Motion::environment().clock();
    m_frames.start();
}

double Transition::progress(double seconds) const {
    return m_curve == Curve::spring ? Motion::spring(seconds, m_length, m_damping)
                                    : Motion::easeOut(seconds, m_length);
}

double Transition::settleSeconds() const {
    if (m_curve == Curve::spring) return Motion::settleSeconds(m_length, m_damping);
    return m_length;
}

void Transition::step() {
    if (!isRunning()) return;
    const double seconds = double(Motion::environment().clock() - m_startedAt) / 1000.0;
    if (seconds >= settleSeconds()) {
        // Stopped before changed goes out, so listeners see isRunning false on the last one.
        // Landing on the exact target also lets AppearEffect compare with 1.
        m_frames.stop();
        m_value = m_to;
    } else {
        m_value = m_from + (m_to - m_from) * progress(seconds);
    }
    Q_EMIT changed();
}

AppearEffect::AppearEffect(Transition& transition, AppearFrom from, QObject* parent)
    : QGraphicsEffect(parent), m_transition(transition), m_from(from) {
    connect(&m_transition, &Transition::changed, this, &QGraphicsEffect::update);
}

AppearEffect::AppearEffect(Transition& transition, qreal rise, QObject* parent)
    : AppearEffect(transition, AppearFrom{QPointF(0, rise), 1}, parent) {}

QRectF AppearEffect::boundingRectFor(const QRectF& rect) const {
    // A scaling view may overshoot its own size for a moment.
    if (m_from.scale == 1) return rect;
    const qreal grow = std::max(rect.width(), rect.height()) * 0.1;
    return rect.adjusted(-grow, -grow, grow, grow);
}

void AppearEffect::draw(QPainter* painter) {
    const double shown = m_transition.value();
    if (shown == 1) {
        drawSource(painter);
        return;
    }
    // Through a picture of the view: drawing it straight would ignore the painter's state when
    // the view is rendered into an image.
    QPoint at;
    const QPixmap picture =
        sourcePixmap(Qt::LogicalCoordinates, &at, QGraphicsEffect::PadToEffectiveBoundingRect);
    painter->save();
    // Only the opacity is clamped: at a value of 1.05 the view is fully opaque while its offset
    // runs 5% past the end.
    painter->setOpacity(painter->opacity() * std::clamp(shown, 0.0, 1.0));
    painter->translate(m_from.offset * (1 - shown));
    if (m_from.scale != 1) {
        const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
        // From a scale of 0.9, a value of 0.5 gives 0.95. A scale below 0 would mirror the
        // picture.
        const qreal scale = std::max(0.0, m_from.scale + (1 - m_from.scale) * shown);
        painter->translate(centre);
        painter->scale(scale, scale);
        painter->translate(-centre);
    }
    painter->drawPixmap(at, picture);
    painter->restore();
}

} // namespace talvoren

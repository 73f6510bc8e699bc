#pragma once

#include "ui/Motion.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace talvoren {

class OnboardingModel;

// The six steps of the first-run window, each built from the window's shared state.
namespace OnboardingSteps {

QWidget* welcome(OnboardingModel& model);
QWidget* permissions(OnboardingModel& model);
QWidget* talkKey(OnboardingModel& model);
QWidget* languages(OnboardingModel& model);
QWidget* tryIt(OnboardingModel& model);
QWidget* finish(OnboardingModel& model);

// The heading every step starts with: a 32 pt serif title over a wrapping secondary subtitle.
QWidget* title(const QString& title, const QString& subtitle);

// A part of a step a screen reader says as the step arrives, after its heading, whether or not
// any Tab reaches it: a label by its text, anything else by its accessible name.
void heardOnArrival(QWidget* part);
// What the step says as it arrives, beyond its heading: its parts heard on arrival, shown, in
// order.
QString arrivalText(const QWidget* step);

// A part of a step drawn anew from the state each time the model changes. The old content is
// deleted later, so a click that caused the change finishes on a live widget.
class Rebuilt final : public QWidget {
public:
    Rebuilt(OnboardingModel& model, std::function<void(QVBoxLayout*)> build, QWidget* parent = nullptr);
    // For a build that needs the part itself (for its presences): the part is built now.
    void setBuild(std::function<void(QVBoxLayout*)> build);
    void rebuild();
    // Keeps what is shown and builds no more.
    void freeze() { m_build = {}; }

    // A transition kept across rebuilds under `name`, heading for 1 while `on` holds and for 0
    // otherwise. It starts where `on` puts it; later changes move along `curve` where the part may
    // animate. Once it has moved out the part is built again, without what it showed.
    Transition& presence(const QString& name, bool on, Transition::Curve curve, double length,
                         double damping = 1.0);
    const Transition* transition(const QString& name) const { return m_transitions.value(name); }

private:
    std::function<void(QVBoxLayout*)> m_build;
    QWidget* m_inner = nullptr;
    QHash<QString, Transition*> m_transitions;
    bool m_building = false;
};

// A view that a presence shows: there or coming in, or still on its way out.
inline bool shown(const Transition& presence) {
    return presence.target() > 0 || presence.value() > 0;
}
// Gives `view` the look `from` while `presence` moves it in or out; drawn directly once in place.
QWidget* appearing(QWidget* view, Transition& presence, AppearFrom from = {});

} // namespace OnboardingSteps
} // namespace talvoren

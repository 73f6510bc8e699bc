/*
 * Passes start, stop and state queries to the borrowed meeting controller and repeats its change
 * signal. The only logic of its own concerns the controller's pending event, which must not
 * outlive the request it was set for.
 */
#include "shell/MeetingToggle.h"

#include "meetings/MeetingController.h"

namespace talvoren {

MeetingToggle::MeetingToggle(MeetingController& controller, QObject* parent)
    : QObject(parent), m_controller(controller) {
    connect(&controller, &MeetingController::currentChanged, this, &MeetingToggle::changed);
}

bool MeetingToggle::isRecording() const {
    return m_controller.isRecording();
}

std::optional<QDateTime> MeetingToggle::startedAt() const {
    return m_controller.startedAt();
}

QStringList MeetingToggle::sources() const {
    return m_controller.status().sources;
}

std::optional<QString> MeetingToggle::start() {
    const std::optional<QString> message = m_controller.start();
    // Judged by the recording state, not the message, so an event stays in place while a recording
    // runs.
    if (!m_controller.isRecording()) m_controller.pendingEvent.reset();
    return message;
}

void MeetingToggle::stop() {
    (void)m_controller.stop();
}

bool MeetingToggle::takeEventRequest() {
    // Read before the reset, so a second call returns false unless a new event was set.
    const bool asked = m_controller.pendingEvent.has_value();
    m_controller.pendingEvent.reset();
    return asked;
}

} // namespace talvoren

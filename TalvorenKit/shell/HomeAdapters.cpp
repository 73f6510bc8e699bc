/*
 * Forwards the home window's calendar and recording calls to borrowed meetings objects, converting
 * values on the way. Change signals from the calendar and the controller are passed on as the
 * interfaces' own, so a listener needs to know only the interface. Nothing is cached here: a read
 * asks the borrowed object again. An event shown at home is turned back into a calendar meeting
 * when a brief card is built or when it becomes the controller's pending event.
 */
#include "shell/HomeAdapters.h"

#include "meetings/BriefCard.h"
#include "meetings/MeetingCalendar.h"
#include "meetings/MeetingController.h"

namespace talvoren {

HomeCalendarAdapter::HomeCalendarAdapter(MeetingCalendar& calendar, QObject* parent)
    : HomeCalendar(parent), m_calendar(calendar) {
    QObject::connect(&m_calendar, &MeetingCalendar::nextChanged, this, &HomeCalendar::nextChanged);
}

HomeCalendar::Access HomeCalendarAdapter::access() const {
    switch (m_calendar.authorization()) {
    case CalendarAuthorization::notDetermined:
        return Access::notDetermined;
    case CalendarAuthorization::restricted:
        return Access::restricted;
    case CalendarAuthorization::denied:
        return Access::denied;
    case CalendarAuthorization::fullAccess:
        return Access::fullAccess;
    case CalendarAuthorization::writeOnly:
        return Access::writeOnly;
    }
    // Reached only by a value outside the listed ones; with no default case, compilers can warn
    // when an enumerator is added.
    return Access::notDetermined;
}

std::optional<UpcomingMeeting> HomeCalendarAdapter::next() const {
    if (const std::optional<CalendarMeeting> next = m_calendar.next()) return upcoming(*next);
    return std::nullopt;
}

void HomeCalendarAdapter::start() {
    m_calendar.start();
}

void HomeCalendarAdapter::connectCalendar() {
    m_calendar.connect();
}

void HomeCalendarAdapter::openSettings() {
    m_calendar.connect();
}

QWidget* HomeCalendarAdapter::briefCard(const UpcomingMeeting& event, std::function<void()> takeNotes,
                                        QWidget* parent) {
    // One converted copy serves both the brief lookup and the card, so the two describe the same
    // meeting.
    const CalendarMeeting meeting = calendarMeeting(event);
    return new BriefCard(meeting, m_calendar.brief(meeting), std::move(takeNotes), {}, true,
                         QDateTime::currentDateTimeUtc(), parent);
}

// Filled by position, as is the reverse below: reordering or adding fields in either struct means
// changing both functions.
UpcomingMeeting HomeCalendarAdapter::upcoming(const CalendarMeeting& m) {
    return UpcomingMeeting{m.id, m.title, m.start, m.end, m.attendees, m.hasCallLink};
}

CalendarMeeting HomeCalendarAdapter::calendarMeeting(const UpcomingMeeting& m) {
    return CalendarMeeting{m.id, m.title, m.start, m.end, m.attendees, m.hasCallLink};
}

HomeRecordingAdapter::HomeRecordingAdapter(MeetingController& controller, QObject* parent)
    : HomeRecording(parent), m_controller(controller) {
    QObject::connect(&m_controller, &MeetingController::currentChanged, this, &HomeRecording::changed);
}

bool HomeRecordingAdapter::isRecording() const {
    return m_controller.isRecording();
}

std::optional<QDateTime> HomeRecordingAdapter::startedAt() const {
    return m_controller.startedAt();
}

void HomeRecordingAdapter::setPendingEvent(const UpcomingMeeting& event) {
    // Set before the recording starts; MeetingToggle reads and clears this same field.
    m_controller.pendingEvent = HomeCalendarAdapter::calendarMeeting(event);
}

} // namespace talvoren

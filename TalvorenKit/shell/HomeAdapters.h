#pragma once

#include "home/HomeServices.h"

namespace talvoren {

class MeetingCalendar;
class MeetingController;
struct CalendarMeeting;

// The home window reads the meetings work through its own small interfaces; these adapt the
// app's calendar reader and meeting controller to them. Main thread; the adapted objects must
// outlive the adapters.
class HomeCalendarAdapter final : public HomeCalendar {
    Q_OBJECT
public:
    explicit HomeCalendarAdapter(MeetingCalendar& calendar, QObject* parent = nullptr);

    Access access() const override;
    std::optional<UpcomingMeeting> next() const override;
    void start() override;
    void connectCalendar() override;
    // The desktop has no calendar privacy page: a missing calendar is set up in the desktop's
    // calendar application, which asking for access opens.
    void openSettings() override;
    // The brief card of the meetings work, compact, with what was said last time.
    QWidget* briefCard(const UpcomingMeeting& event, std::function<void()> takeNotes,
                       QWidget* parent) override;

    static UpcomingMeeting upcoming(const CalendarMeeting& meeting);
    static CalendarMeeting calendarMeeting(const UpcomingMeeting& meeting);

private:
    MeetingCalendar& m_calendar;
};

class HomeRecordingAdapter final : public HomeRecording {
    Q_OBJECT
public:
    explicit HomeRecordingAdapter(MeetingController& controller, QObject* parent = nullptr);

    bool isRecording() const override;
    std::optional<QDateTime> startedAt() const override;
    void setPendingEvent(const UpcomingMeeting& event) override;

private:
    MeetingController& m_controller;
};

} // namespace talvoren

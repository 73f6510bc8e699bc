#pragma once

#include "home/HomeServices.h"

#include <QWidget>

class QVBoxLayout;

namespace talvoren {

// The dashboard's first item: the next calendar meeting with its brief and a button that takes
// notes for it; the offer to connect the calendar while calendar meetings are off and access
// is missing; otherwise nothing (the widget hides).
class NextMeetingCard : public QWidget {
    Q_OBJECT
public:
    enum class Shows { nothing, meeting, prompt };

    NextMeetingCard(HomeContext& context, QWidget* parent = nullptr);

    // Decided again at every refresh: the access status is read, never observed.
    void refresh();
    Shows shows() const { return m_shows; }

    static Shows decide(bool calendarMeetings, HomeCalendar::Access access, bool hasNext);
    // The "Connect calendar" button's action, by the access status at the press.
    void connectCalendar();
    // The brief card's "Take notes".
    void takeNotes(const UpcomingMeeting& event);

private:
    HomeContext& m_context;
    QVBoxLayout* m_layout;
    Shows m_shows = Shows::nothing;
    std::optional<UpcomingMeeting> m_event;
};

} // namespace talvoren

/*
 * Keeps one small widget in step with the calendar. refresh() reads the access status and the next
 * event, has decide() turn them and the user's setting into one of three outcomes, then rebuilds
 * the whole content for it. Its buttons lead back out: connectCalendar() acts on the access status
 * and refreshes, while takeNotes() hands the event to the recording service before it asks for a
 * meeting to be toggled. The calendar pointer may be null, so each use of it is guarded.
 */
#include "home/NextMeetingCard.h"

#include "home/MeetingCard.h"
#include "platform/AppNotifications.h"
#include "settings/AppSettings.h"
#include "settings/DateStyle.h"
#include "ui/HomeKit.h"
#include "ui/Layouts.h"
#include "ui/ViewStyle.h"

#include <QHBoxLayout>
#include <QLocale>

namespace talvoren {

QWidget* HomeCalendar::briefCard(const UpcomingMeeting& event, std::function<void()> takeNotes,
                                 QWidget* parent) {
    auto* card = new TalvCard(14, false, parent);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(new TalvLabel(event.title, Talv::ink, ViewStyle::headline(), card));
    const QString when = DateStyle::abbreviatedWithTime(event.start);
    const QString people = event.attendees.join(QStringLiteral(", "));
    // The separator belongs to the attendee list: with nobody invited the line is the time alone,
    // with no dangling dot.
    text->addWidget(new TalvLabel(people.isEmpty() ? when : when + QStringLiteral(" · ") + people,
                                  Talv::muted, ViewStyle::callout(), card));
    row->addLayout(text, 1);
    auto* button = new TalvButton(QObject::tr("Take notes"), false, card);
    // The callback is called unchecked, so callers must pass one that holds a function. With the
    // card as context, the connection ends when the card is destroyed.
    QObject::connect(button, &QPushButton::clicked, card, [takeNotes] { takeNotes(); });
    row->addWidget(button);
    card->body()->addLayout(row);
    return card;
}

NextMeetingCard::NextMeetingCard(HomeContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    connect(&m_context.settings, &AppSettings::calendarMeetingsChanged, this, &NextMeetingCard::refresh);
    if (m_context.calendar)
        connect(m_context.calendar, &HomeCalendar::nextChanged, this, &NextMeetingCard::refresh);
    refresh();
}

NextMeetingCard::Shows NextMeetingCard::decide(bool calendarMeetings, HomeCalendar::Access access,
                                               bool hasNext) {
    const bool full = access == HomeCalendar::Access::fullAccess;
    if (calendarMeetings && full && hasNext) return Shows::meeting;
    // The offer needs both the setting off and full access missing: (off, denied) gives prompt,
    // while (on, denied) and (off, fullAccess) give nothing, even with an event waiting.
    if (calendarMeetings || full) return Shows::nothing;
    return Shows::prompt;
}

void NextMeetingCard::refresh() {
    // Each refresh starts from an empty layout; otherwise the new card would be added below the
    // last one.
    clearLayout(m_layout);
    HomeCalendar* calendar = m_context.calendar;
    const auto access = calendar ? calendar->access() : HomeCalendar::Access::notDetermined;
    m_event = calendar ? calendar->next() : std::nullopt;
    // Without a calendar service there is nothing to connect to, so nothing is offered.
    m_shows = calendar ? decide(m_context.settings.calendarMeetings(), access, m_event.has_value())
                       : Shows::nothing;

    if (m_shows == Shows::meeting) {
        m_layout->addWidget(new TalvLabel(tr("Next meeting"), Talv::ink, ViewStyle::serif(28), this));
        // The button's lambda keeps its own copy, since m_event is overwritten by the next
        // refresh.
        const UpcomingMeeting event = *m_event;
        m_layout->addWidget(calendar->briefCard(
            event, [this, event] { takeNotes(event); }, this));
    } else if (m_shows == Shows::prompt) {
        auto* card = new TalvCard(14, false, this);
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new HomeIcon(QStringLiteral("calendar.badge.clock"), 22, Talv::talvInk, card));
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        text->addWidget(
            new TalvLabel(tr("Walk into every meeting prepared"), Talv::ink, ViewStyle::headline(), card));
        auto* detail =
            new TalvLabel(tr("Connect your calendar: two minutes before a meeting, see what you discussed "
                             "last time and what's still open."),
                          Talv::muted, ViewStyle::callout(), card);
        detail->setWordWrap(true);
        text->addWidget(detail);
        row->addLayout(text, 1);
        auto* button = new TalvButton(tr("Connect calendar"), false, card);
        button->setObjectName(QStringLiteral("connectCalendar"));
        connect(button, &QPushButton::clicked, this, &NextMeetingCard::connectCalendar);
        row->addWidget(button);
        card->body()->addLayout(row);
        m_layout->addWidget(card);
    }
    setVisible(m_shows != Shows::nothing);
}

void NextMeetingCard::connectCalendar() {
    HomeCalendar* calendar = m_context.calendar;
    if (!calendar) return;
    switch (calendar->access()) {
    case HomeCalendar::Access::fullAccess:
        // Access may have been granted after the offer was drawn, as its status is not observed;
        // then just the setting has to be turned on and the calendar started.
        m_context.settings.setCalendarMeetings(true);
        calendar->start();
        break;
    case HomeCalendar::Access::notDetermined:
        calendar->connectCalendar();
        break;
    case HomeCalendar::Access::denied:
    case HomeCalendar::Access::restricted:
    case HomeCalendar::Access::writeOnly:
        // In these three states the press leads to the settings instead of asking for access.
        calendar->openSettings();
        break;
    }
    refresh();
}

void NextMeetingCard::takeNotes(const UpcomingMeeting& event) {
    // The event has to be pending before the toggle signal goes out, so that whatever starts the
    // recording in response can find it.
    if (m_context.recording) m_context.recording->setPendingEvent(event);
    m_context.router.setPage(HomePage::meetings);
    Q_EMIT AppNotifications::shared().toggleMeeting();
}

} // namespace talvoren

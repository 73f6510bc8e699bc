#pragma once

#include "meetings/FloatingCard.h"
#include "meetings/Meeting.h"
#include "platform/CalendarStore.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

namespace talvoren {

// A calendar event as the meetings work sees it.
struct CalendarMeeting {
    QString id; // the event's identifier, "-", whole seconds of its start since 1970
    QString title;
    QDateTime start;
    QDateTime end;
    QStringList attendees;
    bool hasCallLink = false;
    friend bool operator==(const CalendarMeeting&, const CalendarMeeting&) = default;
};

// What was said the last time the same people or series met, and what is still open from then.
struct MeetingBrief {
    struct Last {
        QString id;
        QString title;
        QDateTime date;
        QString summary;
    };
    struct Open {
        QString task;
        QString owner;
        QString due;
        friend bool operator==(const Open&, const Open&) = default;
    };
    // A commitment as the commitments list gives it.
    struct Commitment {
        QString task;
        QString owner;
        QString due;
        QString meetingID;
        std::optional<QString> doneNote;
    };

    std::optional<Last> lastMeeting;
    QList<Open> open;

    // Last meetings compare by id only.
    friend bool operator==(const MeetingBrief& a, const MeetingBrief& b) {
        if (a.lastMeeting.has_value() != b.lastMeeting.has_value()) return false;
        if (a.lastMeeting && a.lastMeeting->id != b.lastMeeting->id) return false;
        return a.open == b.open;
    }
};

// The single reader of the user's calendar: the next meeting for the home page, the brief card
// shortly before a meeting, and the event happening now for the recorder and the call offer.
// Main thread only; it never writes to the calendar.
class MeetingCalendar final : public QObject {
    Q_OBJECT
public:
    // What the calendar reads; the app's shared objects, or a test's own.
    struct Context {
        CalendarStore* store = nullptr;
        std::function<bool()> calendarMeetings;
        std::function<void(bool)> setCalendarMeetings;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        std::function<bool()> isRecording = [] { return false; };
        std::function<QList<Meeting>()> meetings = [] { return QList<Meeting>{}; };
        // The current commitments of those meetings.
        std::function<QList<MeetingBrief::Commitment>(const QList<Meeting>&)> commitments =
            [](const QList<Meeting>&) { return QList<MeetingBrief::Commitment>{}; };
        // "Take notes" on a brief card, after the card has gone: the app sets the controller's
        // pending event and asks for a meeting through the toggle.
        std::function<void(const CalendarMeeting&)> takeNotes;
    };

    static constexpr double lookahead = 720; // minutes, for the next meeting and the card
    static constexpr double lookback = 900;  // seconds before now that a query starts

    explicit MeetingCalendar(Context context, QObject* parent = nullptr);
    ~MeetingCalendar() override;
    static MeetingCalendar& shared();

    // (Re)starts the 30-second tick and ticks at once.
    void start();
    // Asks for calendar access; on success turns the calendar setting on and ticks. Blocking only
    // as long as the calendar service takes to answer.
    bool connect();
    CalendarAuthorization authorization() const;
    QList<CalendarMeeting> upcoming(double minutes) const;
    std::optional<CalendarMeeting> happeningNow() const;
    std::optional<CalendarMeeting> next() const { return m_next; }
    // Ticks now; the timer calls it every 30 s.
    void tick();

    static std::optional<CalendarMeeting> meeting(const CalendarEvent& event);
    static const QStringList& callLinkHosts();

    MeetingBrief brief(const CalendarMeeting& event) const;
    static MeetingBrief brief(const CalendarMeeting& event, const QList<Meeting>& meetings,
                              const QList<MeetingBrief::Commitment>& open);
    // The commitments the brief reads: the organised list saved for exactly these meetings, else
    // the items parsed from their notes.
    static QList<MeetingBrief::Commitment> currentCommitments(const QList<Meeting>& meetings,
                                                              const QString& file);
    static QString summary(const QString& notes);
    static QString clean(const QString& text);
    // Seconds from `now` until a card for an event starting at `start` hides itself.
    static double autoHideSeconds(const QDateTime& start, const QDateTime& now);

    // The brief card's window, once one was shown; for the shell and tests.
    FloatingCard* panel() const { return m_panel; }
    QSet<QString> briefed() const { return m_briefed; }

Q_SIGNALS:
    void nextChanged();

private:
    void show(const CalendarMeeting& event);
    void hide();

    Context m_context;
    std::optional<CalendarMeeting> m_next;
    QTimer m_timer;
    QSet<QString> m_briefed;
    QPointer<FloatingCard> m_panel;
};

} // namespace talvoren

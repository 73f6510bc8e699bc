#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace talvoren {

// Calendar authorisation with the raw values the program prints and compares: only
// `fullAccess` (3) lets anything be read.
enum class CalendarAuthorization {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    fullAccess = 3,
    writeOnly = 4
};

// A participant of an event as the calendar stores it.
struct CalendarParticipant {
    enum class Type { unknown = 0, person = 1, room = 2, resource = 3, group = 4 };
    bool isCurrentUser = false;
    Type type = Type::unknown;
    std::optional<QString> name;
    QString address; // "mailto:…" or empty
    friend bool operator==(const CalendarParticipant&, const CalendarParticipant&) = default;
};

// One occurrence of a calendar event; a repeating event gives one per occurrence.
struct CalendarEvent {
    QString identifier;
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    bool allDay = false;
    bool cancelled = false;
    std::optional<QString> title;
    std::optional<QString> location;
    std::optional<QString> notes;
    std::optional<QString> url;
    std::optional<QList<CalendarParticipant>> attendees;
    friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

// A contact card, with the fields the program reads.
struct ContactCard {
    QString givenName;
    QString familyName;
    QString nickname;
    QString organizationName;
};

// The user's calendars and address books, read only.
//
// Contract: blocking calls, safe from any thread at the same time (one query runs at a time); never
// throws. A store may bound how long the main thread waits (see CalendarStores): past that the
// main thread gets the answer of the last query that finished, and the change handler runs once
// the late answer differs from it. "Full access" means the calendar service answers and has an
// enabled calendar; "not determined" means no calendar service runs.
class CalendarStore {
public:
    virtual ~CalendarStore() = default;

    // Runs, on any thread, when an answer the main thread was not given in time differs from the
    // one it was given; the reader asks again. One handler at a time.
    virtual void setChangeHandler(std::function<void()> changed) { (void)changed; }

    virtual CalendarAuthorization authorization() = 0;
    // True when access is full. Otherwise opens the desktop's calendar application, where the
    // user sets a calendar up, and returns false.
    virtual bool requestFullAccess() = 0;
    // The occurrences of every enabled calendar's events that overlap [from, to).
    virtual QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to) = 0;
    // Every contact of every enabled address book; none when no address book can be read.
    virtual std::optional<QList<ContactCard>> contacts() = 0;
};

namespace CalendarStores {
// Evolution Data Server on the session bus.
CalendarStore& system();
// From now on the main thread waits for the system store at most `ms` (a negative value: for
// good, as a command-line run may). The app's event loop must never wait on the service.
void boundMainThread(int ms);
} // namespace CalendarStores

} // namespace talvoren

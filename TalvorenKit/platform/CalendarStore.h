#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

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
// Contract: blocking calls, safe on the main thread (each query is bounded by a short time-out)
// and from any other thread at the same time (one query runs at a time); never throws. "Full access" means
// the calendar service answers and has an enabled calendar; "not determined" means no calendar service runs.
class CalendarStore {
public:
    virtual ~CalendarStore() = default;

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
} // namespace CalendarStores

} // namespace talvoren

#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace talvoren {

class CalendarStore;

// The names the user is most likely to dictate, from calendar attendees around today and the
// address book, ranked by how often they occur (an attendee weighs ten times a contact).
namespace NameBook {

struct Result {
    QStringList names; // at most 600, each once
    int fromContacts = 0;
    int fromEvents = 0;
    std::optional<QString> note; // which source could not be read; none when names were found
};

struct Contact {
    QString givenName;
    QString familyName;
    QString nickname;
    QString organizationName;
};

// Where the names come from. A source answers none when access to it was refused or failed.
struct Sources {
    // Attendee names of the events between the two moments.
    std::function<std::optional<QStringList>(const QDateTime& from, const QDateTime& to)> attendees;
    std::function<std::optional<QList<Contact>>()> contacts;

    // The desktop's calendars and address book.
    static Sources system();
    static Sources from(CalendarStore& store);
};

// Blocking; never throws.
Result harvest(const Sources& sources, const QDateTime& now = QDateTime::currentDateTime());
bool isName(const QString& text);
// Spaces and tabs trimmed, every run of white space made one space.
QString normalize(const QString& name);

} // namespace NameBook

} // namespace talvoren

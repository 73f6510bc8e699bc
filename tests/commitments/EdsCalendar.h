#pragma once

// Reads back what the calendar writer put into the private Evolution Data Server of the test
// services, through the service's own client library.

#include <QDateTime>
#include <QString>

#include <optional>

namespace talvoren::testing {

struct StoredItem {
    QString summary;
    QString description;
    QString location;
    std::optional<QDateTime> due;   // VTODO DUE
    std::optional<QDateTime> start; // VEVENT DTSTART
    std::optional<QDateTime> end;
    std::optional<QDateTime> alarm; // the first VALARM's absolute trigger
    int alarms = 0;
};

// Whether the test services run Evolution Data Server.
bool edsRunning();
// The item of that summary in the default task list (tasks) or calendar (events).
std::optional<StoredItem> findStored(bool tasks, const QString& summary);

} // namespace talvoren::testing

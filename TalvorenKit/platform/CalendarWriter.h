#pragma once

#include <QDateTime>
#include <QString>

#include <exception>
#include <optional>

namespace talvoren {

// A failure of the calendar service itself (not a refusal), with the service's own sentence.
class CalendarError : public std::exception {
public:
    explicit CalendarError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    QString message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// Creates reminders (VTODO in the default task list) and events (VEVENT in the default
// calendar) in the desktop's calendar service.
//
// Contract: the add calls block while the service answers; run them off the main thread.
// `access` never blocks for long. A kind is `granted` when the service answers and has an
// enabled list of that kind, `denied` when it answers with none, `notDetermined` when there is no
// service on the session bus. The add calls throw CalendarError when the service fails.
class CalendarWriter {
public:
    enum class Kind { reminders, events };
    enum class Access { granted, denied, notDetermined };

    struct Reminder {
        QString title;
        std::optional<QDateTime> due; // due and alarm at this moment, when set
        std::optional<QString> notes;
    };
    struct Event {
        QString title;
        QDateTime start;
        QDateTime end;
        std::optional<QString> location;
    };

    virtual ~CalendarWriter() = default;

    virtual Access access(Kind kind) = 0;
    // The new item's unique id.
    virtual QString addReminder(const Reminder& reminder) = 0;
    virtual QString addEvent(const Event& event) = 0;
};

namespace CalendarWriters {
// Evolution Data Server on the session bus; its registry is opened on first use.
CalendarWriter& system();
} // namespace CalendarWriters

} // namespace talvoren

// GLib names a struct member "signals": its headers come before any Qt header.
#include <libecal/libecal.h>

#include "platform/CalendarWriter.h"

#include "platform/linux/EdsThread.h"

#include <QTimeZone>

namespace talvoren {

namespace {

// Frees the error, so the pointer must not be used after this call. The message is copied out
// first, and a null error gets the general text.
QString take(GError* error) {
    const QString message =
        error ? QString::fromUtf8(error->message) : QStringLiteral("The calendar service failed.");
    if (error) g_error_free(error);
    return message;
}

// A UTC time for the component, so the item keeps its moment whatever zone the service is in.
ICalTime* utcTime(const QDateTime& moment) {
    // The date and time are read from the converted value: 00:30 on 2 May at UTC+2 goes in as
    // 22:30 on 1 May. Milliseconds are dropped.
    const QDateTime utc = moment.toUTC();
    ICalTime* t = i_cal_time_new_null_time();
    i_cal_time_set_date(t, utc.date().year(), utc.date().month(), utc.date().day());
    i_cal_time_set_time(t, utc.time().hour(), utc.time().minute(), utc.time().second());
    i_cal_time_set_timezone(t, i_cal_timezone_get_utc_timezone());
    // The caller owns the result and releases it with g_object_unref.
    return t;
}

// The public methods only pass work to the calendar thread; the private ones do it there. Both add
// methods build a component and end in create, which stores it.
class EdsCalendarWriter final : public CalendarWriter {
public:
    Access access(Kind kind) override {
        return EdsThread::shared().run([this, kind] { return readAccess(kind); });
    }

    QString addReminder(const Reminder& reminder) override {
        // The reminder is captured by reference, which works because run returns the finished id,
        // so the lambda is done before the caller's argument can go away.
        return EdsThread::shared().run([this, &reminder] { return makeReminder(reminder); });
    }

    QString addEvent(const Event& event) override {
        return EdsThread::shared().run([this, &event] { return makeEvent(event); });
    }

private:
    // On the calendar thread, as everything below.
    Access readAccess(Kind kind) {
        // An unreachable service says nothing about permission, so it is not reported as a
        // refusal. A missing or disabled default list is.
        ESourceRegistry* registry = this->registry();
        if (!registry) return Access::notDetermined;
        ESource* source = defaultSource(registry, kind);
        if (!source) return Access::denied;
        const bool enabled = e_source_get_enabled(source);
        g_object_unref(source);
        return enabled ? Access::granted : Access::denied;
    }

    QString makeReminder(const Reminder& reminder) {
        ICalComponent* todo = i_cal_component_new(I_CAL_VTODO_COMPONENT);
        i_cal_component_set_summary(todo, reminder.title.toUtf8().constData());
        if (reminder.notes) i_cal_component_set_description(todo, reminder.notes->toUtf8().constData());
        if (reminder.due) {
            // One time serves both the due date and the alarm, so it is released only after the
            // trigger has copied it.
            ICalTime* due = utcTime(*reminder.due);
            i_cal_component_set_due(todo, due);
            ICalComponent* alarm = i_cal_component_new(I_CAL_VALARM_COMPONENT);
            ICalProperty* action = i_cal_property_new_action(I_CAL_ACTION_DISPLAY);
            // The take calls hand ownership to the alarm, and later the alarm to the reminder, so
            // none of these is released here.
            i_cal_component_take_property(alarm, action);
            ICalProperty* text = i_cal_property_new_description(reminder.title.toUtf8().constData());
            i_cal_component_take_property(alarm, text);
            ICalTrigger* trigger = i_cal_trigger_new_from_int(0);
            // The trigger holds the due moment itself, in place of the zero offset it was made
            // with.
            i_cal_trigger_set_time(trigger, due);
            i_cal_component_take_property(alarm, i_cal_property_new_trigger(trigger));
            g_object_unref(trigger);
            i_cal_component_take_component(todo, alarm);
            g_object_unref(due);
        }
        // The component belongs to create from here on, even when that throws.
        return create(Kind::reminders, todo);
    }

    QString makeEvent(const Event& event) {
        ICalComponent* vevent = i_cal_component_new(I_CAL_VEVENT_COMPONENT);
        i_cal_component_set_summary(vevent, event.title.toUtf8().constData());
        ICalTime* start = utcTime(event.start);
        ICalTime* end = utcTime(event.end);
        i_cal_component_set_dtstart(vevent, start);
        i_cal_component_set_dtend(vevent, end);
        // The setters copied both times, so they can go before the event is stored.
        g_object_unref(start);
        g_object_unref(end);
        if (event.location) i_cal_component_set_location(vevent, event.location->toUtf8().constData());
        return create(Kind::events, vevent);
    }

    // Opened once; a registry that could not be reached is asked again next time, since the
    // service may start later.
    ESourceRegistry* registry() {
        // Callers borrow this pointer and must not release it, as it is kept for later calls.
        if (!m_registry) m_registry = e_source_registry_new_sync(nullptr, nullptr);
        return m_registry;
    }

    // Returns a new reference that the caller must release, or null when no default is set.
    static ESource* defaultSource(ESourceRegistry* registry, Kind kind) {
        return kind == Kind::reminders ? e_source_registry_ref_default_task_list(registry)
                                       : e_source_registry_ref_default_calendar(registry);
    }

    // Takes the component.
    QString create(Kind kind, ICalComponent* component) {
        gchar* newUid = e_util_generate_uid();
        i_cal_component_set_uid(component, newUid);
        g_free(newUid);
        ESourceRegistry* registry = this->registry();
        if (!registry) {
            g_object_unref(component);
            throw CalendarError(QStringLiteral("The calendar service is not running."));
        }
        ESource* source = defaultSource(registry, kind);
        if (!source) {
            g_object_unref(component);
            throw CalendarError(QStringLiteral("There is no calendar to add to."));
        }
        // Shared by both calls below: a failed connect throws, so it is still null when the create
        // call gets it.
        GError* error = nullptr;
        // Not waiting for the backend to report itself online: a local list takes writes at once.
        EClient* client = e_cal_client_connect_sync(source,
                                                    kind == Kind::reminders ? E_CAL_CLIENT_SOURCE_TYPE_TASKS
                                                                            : E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                    static_cast<guint32>(-1), nullptr, &error);
        g_object_unref(source);
        if (!client) {
            g_object_unref(component);
            throw CalendarError(take(error));
        }
        gchar* uid = nullptr;
        const gboolean created = e_cal_client_create_object_sync(
            E_CAL_CLIENT(client), component, E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, &error);
        // Released before the result is looked at, so success and failure both let go of them.
        g_object_unref(component);
        g_object_unref(client);
        if (!created) throw CalendarError(take(error));
        // The id handed back is the one the service reports, which need not be the one generated
        // above.
        const QString id = QString::fromUtf8(uid);
        g_free(uid);
        return id;
    }

    // Filled on first use and touched only on the calendar thread, so it needs no lock.
    ESourceRegistry* m_registry = nullptr;
};

} // namespace

CalendarWriter& CalendarWriters::system() {
    // Built on the first call and shared by all callers, so they use one registry. Building it
    // does not contact the service.
    static EdsCalendarWriter writer;
    return writer;
}

} // namespace talvoren

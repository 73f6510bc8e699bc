/*
 * Looks up one stored task or event in Evolution Data Server so that tests can compare it with
 * what was written. The lookup runs in a fixed chain: registry, default source, client, object
 * list, then the first component whose summary matches. Each GObject is released as soon as the
 * next step no longer needs it, and the result holds only Qt values. Callers check first that the
 * service is on the session bus.
 */
#include <libecal/libecal.h>

#include "commitments/EdsCalendar.h"
#include "platform/linux/BusCalls.h"

#include <QDBusConnection>

namespace talvoren::testing {

namespace {

// The fields are taken as UTC and the time's own zone isn't consulted, so the result is the right
// instant only for times stored in UTC. A missing time and libical's null time both give an empty
// optional. The caller keeps ownership of t.
std::optional<QDateTime> moment(ICalTime* t) {
    if (!t || i_cal_time_is_null_time(t)) return std::nullopt;
    const QDateTime utc(QDate(i_cal_time_get_year(t), i_cal_time_get_month(t), i_cal_time_get_day(t)),
                        QTime(i_cal_time_get_hour(t), i_cal_time_get_minute(t), i_cal_time_get_second(t)),
                        Qt::UTC);
    return utc;
}

} // namespace

// Both names must have an owner: findStored needs the source registry as well as the calendar
// factory. A bus query without an answer counts as not running.
bool edsRunning() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return BusCalls::nameHasOwner(bus, QStringLiteral("org.gnome.evolution.dataserver.Sources5"), -1)
               .value_or(false) &&
           BusCalls::nameHasOwner(bus, QStringLiteral("org.gnome.evolution.dataserver.Calendar8"), -1)
               .value_or(false);
}

// An empty result has several causes: no registry, no default list, no connection, a failed query
// or no matching summary.
std::optional<StoredItem> findStored(bool tasks, const QString& summary) {
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, nullptr);
    if (!registry) return std::nullopt;
    ESource* source = tasks ? e_source_registry_ref_default_task_list(registry)
                            : e_source_registry_ref_default_calendar(registry);
    g_object_unref(registry);
    if (!source) return std::nullopt;
    // For libecal, -1 here means not waiting for the backend to reach its connected state.
    EClient* client = e_cal_client_connect_sync(
        source, tasks ? E_CAL_CLIENT_SOURCE_TYPE_TASKS : E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
        static_cast<guint32>(-1), nullptr, nullptr);
    g_object_unref(source);
    if (!client) return std::nullopt;
    GSList* objects = nullptr;
    std::optional<StoredItem> found;
    // "#t" is the query that matches every object, so the summary is compared here and not by the
    // service.
    if (e_cal_client_get_object_list_sync(E_CAL_CLIENT(client), "#t", &objects, nullptr, nullptr)) {
        // Stops at the first match, so with duplicate summaries the list order decides; callers
        // need a unique one.
        for (GSList* it = objects; it && !found; it = it->next) {
            auto* component = static_cast<ICalComponent*>(it->data);
            if (QString::fromUtf8(i_cal_component_get_summary(component)) != summary) continue;
            StoredItem item;
            item.summary = summary;
            item.description = QString::fromUtf8(i_cal_component_get_description(component));
            item.location = QString::fromUtf8(i_cal_component_get_location(component));
            ICalTime* t = i_cal_component_get_due(component);
            item.due = moment(t);
            // The time getters hand over a reference, which is dropped before t is reused for the
            // next field.
            if (t) g_object_unref(t);
            t = i_cal_component_get_dtstart(component);
            item.start = moment(t);
            if (t) g_object_unref(t);
            t = i_cal_component_get_dtend(component);
            item.end = moment(t);
            if (t) g_object_unref(t);
            item.alarms = i_cal_component_count_components(component, I_CAL_VALARM_COMPONENT);
            if (ICalComponent* alarm =
                    i_cal_component_get_first_component(component, I_CAL_VALARM_COMPONENT)) {
                if (ICalProperty* p = i_cal_component_get_first_property(alarm, I_CAL_TRIGGER_PROPERTY)) {
                    ICalTrigger* trigger = i_cal_property_get_trigger(p);
                    // A trigger given as an offset has a null time here, so alarm stays empty
                    // while alarms still counts it.
                    ICalTime* when = i_cal_trigger_get_time(trigger);
                    item.alarm = moment(when);
                    if (when) g_object_unref(when);
                    g_object_unref(trigger);
                    g_object_unref(p);
                }
                g_object_unref(alarm);
            }
            found = item;
        }
        // Frees the list together with the reference it holds on each component; item has copied
        // its texts by then.
        g_slist_free_full(objects, g_object_unref);
    }
    g_object_unref(client);
    return found;
}

} // namespace talvoren::testing

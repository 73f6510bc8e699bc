/*
 * Reads calendar access, events and contacts from Evolution Data Server. The readings run on the
 * shared calendar thread, which alone uses the registry and the calendar clients. For access and
 * events, answer hands the reading over, keeps its result under a mutex and, when the main
 * thread's wait is bounded, returns the kept result once the bound has passed. If a later reading
 * then differs, the change handler tells the owner to ask again. Contacts skip all this and are
 * waited for.
 */
#include "platform/CalendarStore.h"

#include "platform/linux/BusCalls.h"
#include "platform/linux/EdsThread.h"
#include "platform/linux/LoadedLibraries.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimeZone>

// GLib's D-Bus headers name a field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libebook/libebook.h>
#include <libecal/libecal.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace talvoren {

namespace {

constexpr const char* registryName = "org.gnome.evolution.dataserver.Sources5";
// Calendars are read from what the service holds now, without waiting for a remote calendar to
// come online: a local calendar never reports "online".
constexpr guint32 connectSeconds = guint32(-1);

// Frees whatever error a call left when the scope ends, which also covers the early returns and
// continues.
struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder() { g_clear_error(&error); }
};

// Lets a unique_ptr own one reference to a GObject: dropping the pointer drops that reference, not
// necessarily the object.
template <typename T> struct GObjectDeleter {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// The address book library is opened when contacts are first read, not at launch: with the phone
// number parsing it pulls in, it is megabytes of resident pages that only importing names needs.
struct AddressBook {
    // decltype takes the signatures from the header without linking to the functions, so calls
    // through these pointers are still type-checked.
    decltype(&::e_book_client_connect_sync) connect = nullptr;
    decltype(&::e_book_client_get_contacts_sync) contacts = nullptr;
    decltype(&::e_contact_get_const) field = nullptr;
};

// Null when the library cannot be opened. Opened once and kept open: GObject types cannot be
// unloaded.
const AddressBook* addressBook() {
    // The outcome is kept either way: after a failure, later calls return null without trying
    // again.
    static const std::optional<AddressBook> loaded = []() -> std::optional<AddressBook> {
        LoadedLibraries library{"libebook-1.2.so.21"};
        AddressBook book;
        library.find(book.connect, "e_book_client_connect_sync");
        library.find(book.contacts, "e_book_client_get_contacts_sync");
        library.find(book.field, "e_contact_get_const");
        // One error gives up the whole table, so a caller that gets a table need not check its
        // pointers one by one.
        if (!library.error().isEmpty()) return std::nullopt;
        return book;
    }();
    return loaded ? &*loaded : nullptr;
}

// Keeps a missing value (nothing) apart from one that is present but empty.
std::optional<QString> text(const char* value) {
    if (!value) return std::nullopt;
    return QString::fromUtf8(value);
}

// A floating time (no zone) is the user's local time; a date without a time is midnight local.
QDateTime toDateTime(ICalTime* time) {
    if (!time || i_cal_time_is_null_time(time)) return {};
    ICalTimezone* zone = i_cal_time_get_timezone(time);
    // With a zone or in UTC the time is a fixed instant. A UTC time may come without a zone
    // object, hence the fallback to the UTC zone.
    if (!i_cal_time_is_date(time) && (zone || i_cal_time_is_utc(time))) {
        const time_t seconds =
            i_cal_time_as_timet_with_zone(time, zone ? zone : i_cal_timezone_get_utc_timezone());
        return QDateTime::fromSecsSinceEpoch(qint64(seconds), QTimeZone::utc());
    }
    // Without a zone the fields are read as the local wall clock and then converted: with local
    // time two hours ahead of UTC, 09:00 becomes 07:00 UTC, and an all-day 10 May starts at 22:00
    // UTC on 9 May.
    const QDate date(i_cal_time_get_year(time), i_cal_time_get_month(time), i_cal_time_get_day(time));
    const QTime clock =
        i_cal_time_is_date(time)
            ? QTime(0, 0)
            : QTime(i_cal_time_get_hour(time), i_cal_time_get_minute(time), i_cal_time_get_second(time));
    return QDateTime(date, clock, Qt::LocalTime).toUTC();
}

CalendarParticipant::Type participantType(ICalProperty* attendee) {
    ICalParameter* parameter = i_cal_property_get_first_parameter(attendee, I_CAL_CUTYPE_PARAMETER);
    // iCalendar takes an attendee without this parameter for an individual.
    if (!parameter) return CalendarParticipant::Type::person;
    const ICalParameterCutype type = i_cal_parameter_get_cutype(parameter);
    g_object_unref(parameter);
    switch (type) {
    case I_CAL_CUTYPE_ROOM:
        return CalendarParticipant::Type::room;
    case I_CAL_CUTYPE_RESOURCE:
        return CalendarParticipant::Type::resource;
    case I_CAL_CUTYPE_GROUP:
        return CalendarParticipant::Type::group;
    case I_CAL_CUTYPE_INDIVIDUAL:
        return CalendarParticipant::Type::person;
    default:
        return CalendarParticipant::Type::unknown;
    }
}

// Brings addresses to one form, without the scheme and in lower case. Both sides of the
// current-user comparison go through it, so a plain == is enough there.
QString bareAddress(const QString& address) {
    QString bare = address;
    bare.remove(QStringLiteral("mailto:"), Qt::CaseInsensitive);
    return bare.trimmed().toLower();
}

// Looks at the first property of the kind and knows just the four kinds below; another kind gives
// nothing even when present. The text is copied before the property that holds it is released.
std::optional<QString> propertyText(ICalComponent* component, ICalPropertyKind kind) {
    ICalProperty* property = i_cal_component_get_first_property(component, kind);
    if (!property) return std::nullopt;
    std::optional<QString> value;
    if (kind == I_CAL_URL_PROPERTY)
        value = text(i_cal_property_get_url(property));
    else if (kind == I_CAL_LOCATION_PROPERTY)
        value = text(i_cal_property_get_location(property));
    else if (kind == I_CAL_DESCRIPTION_PROPERTY)
        value = text(i_cal_property_get_description(property));
    else if (kind == I_CAL_SUMMARY_PROPERTY)
        value = text(i_cal_property_get_summary(property));
    g_object_unref(property);
    return value;
}

// Carried through the C callback as its data pointer. Both pointers are borrowed from locals of
// readEvents, which outlive the synchronous walk that uses them.
struct Collect {
    QString calendarAddress;
    const QStringList* identities = nullptr;
    QList<CalendarEvent>* events = nullptr;
};

// The start and end are those of one occurrence, handed in by the walk, while everything else
// comes from the component. A weekly meeting thus gives several events that share one identifier.
CalendarEvent event(ICalComponent* component, ICalTime* start, ICalTime* end, const Collect& collect) {
    CalendarEvent out;
    out.identifier = QString::fromUtf8(i_cal_component_get_uid(component));
    const QDateTime from = toDateTime(start);
    const QDateTime to = toDateTime(end);
    // An invalid time leaves the optional empty, and overlaps treats that side as open.
    if (from.isValid()) out.start = from;
    if (to.isValid()) out.end = to;
    out.allDay = start && i_cal_time_is_date(start);
    out.cancelled = i_cal_component_get_status(component) == I_CAL_STATUS_CANCELLED;
    out.title = propertyText(component, I_CAL_SUMMARY_PROPERTY);
    out.location = propertyText(component, I_CAL_LOCATION_PROPERTY);
    out.notes = propertyText(component, I_CAL_DESCRIPTION_PROPERTY);
    out.url = propertyText(component, I_CAL_URL_PROPERTY);

    QList<CalendarParticipant> attendees;
    // The component itself remembers the position for get_next, so nothing in the loop may start
    // another property walk on it. Each attendee returned is an owned reference, released at the
    // end of its round.
    for (ICalProperty* attendee = i_cal_component_get_first_property(component, I_CAL_ATTENDEE_PROPERTY);
         attendee; attendee = i_cal_component_get_next_property(component, I_CAL_ATTENDEE_PROPERTY)) {
        CalendarParticipant participant;
        participant.address = QString::fromUtf8(i_cal_property_get_attendee(attendee));
        if (const char* name = i_cal_property_get_parameter_as_string(attendee, "CN")) {
            participant.name = QString::fromUtf8(name);
            g_free(const_cast<char*>(name));
        }
        participant.type = participantType(attendee);
        const QString bare = bareAddress(participant.address);
        // The empty check comes first because calendarAddress is empty when the calendar reports
        // none; otherwise an attendee without an address would pass for the user.
        participant.isCurrentUser =
            !bare.isEmpty() && (bare == collect.calendarAddress || collect.identities->contains(bare));
        attendees << participant;
        g_object_unref(attendee);
    }
    if (!attendees.isEmpty()) out.attendees = attendees;
    return out;
}

gboolean addInstance(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data, GCancellable*,
                     GError**) {
    auto* collect = static_cast<Collect*>(data);
    collect->events->append(event(component, start, end, *collect));
    // TRUE goes on to the next occurrence; FALSE would end the walk.
    return TRUE;
}

// The longest wait of the main thread in milliseconds; negative means no bound, so it waits for
// the reading like other threads.
std::atomic<int> s_mainThreadBoundMs{-1};

bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object no thread counts as the main one, and callers wait for the
    // full answer.
    return app && QThread::currentThread() == app->thread();
}

// Whether `event` overlaps [from, to); one without a start or an end is kept.
bool overlaps(const CalendarEvent& event, const QDateTime& from, const QDateTime& to) {
    // Both edges are exclusive for the event: for 9:00 to 10:00, one that ends at 9:00 or starts
    // at 10:00 is out, and one from 8:00 to 9:01 is in.
    return (!event.start || *event.start < to) && (!event.end || *event.end > from);
}

class EdsCalendarStore final : public CalendarStore {
public:
    ~EdsCalendarStore() override = default;

    void setChangeHandler(std::function<void()> changed) override {
        // The calendar thread copies the handler in answer, so replacing it needs the same lock.
        const std::lock_guard lock(m_answersMutex);
        m_changed = std::move(changed);
    }

    CalendarAuthorization authorization() override {
        return answer<CalendarAuthorization>([this] { return readAuthorization(); }, &Answers::authorization,
                                             CalendarAuthorization::notDetermined);
    }

    bool requestFullAccess() override {
        // Access here means having an enabled calendar, which the user sets up in a calendar
        // application. The first one found that starts is opened, and the result is still false:
        // the caller has to ask for the authorization again later.
        if (authorization() == CalendarAuthorization::fullAccess) return true;
        for (const char* app : {"gnome-calendar", "evolution"}) {
            const QString path = QStandardPaths::findExecutable(QString::fromLatin1(app));
            if (!path.isEmpty() && QProcess::startDetached(path, {})) break;
        }
        return false;
    }

    QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to) override {
        // Other threads wait for the reading and get exactly the range they asked for, so
        // capturing by reference is fine here.
        if (!onMainThread()) return EdsThread::shared().run([&] { return readEvents(from, to); });
        // The main thread asks for the coming hours, a little more or less each time: one reading
        // of half a day ahead serves each of those questions while a later one is on its way.
        const QDateTime until = std::max(to, from.addSecs(13 * 3600));
        QList<CalendarEvent> out;
        // Captured by value, since the reading may still run after this call has given up waiting.
        // Asked at 10:00 for events until 18:00, it reads until 23:00; a question at 10:05 until
        // 18:05 can then be served from that list if its own reading is late.
        const QList<CalendarEvent> read = answer<QList<CalendarEvent>>(
            [this, from, until] { return readEvents(from, until); }, &Answers::events, {});
        // Cuts the wider, possibly older list down to the range asked for.
        for (const CalendarEvent& event : read)
            if (overlaps(event, from, to)) out << event;
        return out;
    }

    std::optional<QList<ContactCard>> contacts() override {
        // Neither bounded nor kept: the main thread, too, waits until the address books are read.
        return EdsThread::shared().run([this] { return readContacts(); });
    }

private:
    // An unset member means never read, which differs from a reading that found no events.
    struct Answers {
        std::optional<CalendarAuthorization> authorization;
        std::optional<QList<CalendarEvent>> events;
    };

    // The answer of `read`, run on the calendar thread and kept there. The main thread waits for
    // it at most the bound; past that it gets the answer kept last (or `fallback`), and a later
    // answer that differs from it is told through the change handler.
    template <typename T> T answer(std::function<T()> read, std::optional<T> Answers::*kept, T fallback) {
        // Holds copies of its inputs because it may finish after answer has returned with a kept
        // value.
        auto work = [this, read, kept] {
            T fresh = read();
            std::function<void()> changed;
            {
                const std::lock_guard lock(m_answersMutex);
                std::optional<T>& slot = m_answers.*kept;
                // The first reading also differs, from the unset slot, and is stored the same way.
                if (slot != fresh) {
                    slot = fresh;
                    // The handler is wanted only if the main thread was given a kept answer; a
                    // caller that waited for the fresh one already has it.
                    if (m_handedKept) changed = m_changed;
                    m_handedKept = false;
                }
            }
            // Called after the lock is released, so the handler can be replaced from within it
            // without a deadlock. It runs on the calendar thread.
            if (changed) changed();
            return fresh;
        };
        const int bound = s_mainThreadBoundMs.load();
        if (!onMainThread() || bound < 0) return EdsThread::shared().run(work);
        if (std::optional<T> fresh = EdsThread::shared().ask(bound, work)) return *fresh;
        const std::lock_guard lock(m_answersMutex);
        // The flag is set under the same lock that reads the slot. A reading that finishes just
        // before this is already in the slot, and one that finishes after it sees the flag and
        // tells the change, so neither is lost.
        m_handedKept = true;
        const std::optional<T>& slot = m_answers.*kept;
        return slot ? *slot : fallback;
    }

    // On the calendar thread, as everything below.
    CalendarAuthorization readAuthorization() {
        ESourceRegistry* sources = registry();
        // Without the service nothing can be said about access; with it, having no enabled
        // calendar counts as denied.
        if (!sources) return CalendarAuthorization::notDetermined;
        return enabledSources(E_SOURCE_EXTENSION_CALENDAR).isEmpty() ? CalendarAuthorization::denied
                                                                     : CalendarAuthorization::fullAccess;
    }

    QList<CalendarEvent> readEvents(const QDateTime& from, const QDateTime& to) {
        QList<CalendarEvent> out;
        // Also connects m_registry, which enabledSources and identityAddresses use without a
        // check.
        if (!registry()) return out;
        const QStringList identities = identityAddresses();
        for (ESource* source : enabledSources(E_SOURCE_EXTENSION_CALENDAR)) {
            ECalClient* client = calendar(source);
            // Only the source is released: the client is borrowed from m_calendars, which keeps it
            // for the next reading.
            g_object_unref(source);
            if (!client) continue;
            Collect collect;
            collect.identities = &identities;
            collect.events = &out;
            gchar* address = nullptr;
            // If the calendar tells no address, calendarAddress stays empty and the mail
            // identities alone decide who the current user is.
            if (e_client_get_backend_property_sync(E_CLIENT(client), E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS,
                                                   &address, nullptr, nullptr) &&
                address) {
                collect.calendarAddress = bareAddress(QString::fromUtf8(address));
            }
            g_free(address);
            // Calls addInstance once per occurrence in the range, given in seconds since the
            // epoch, and returns when the walk is over. Events of all calendars are appended to
            // the same list.
            e_cal_client_generate_instances_sync(client, time_t(from.toSecsSinceEpoch()),
                                                 time_t(to.toSecsSinceEpoch()), nullptr, addInstance,
                                                 &collect);
        }
        return out;
    }

    std::optional<QList<ContactCard>> readContacts() {
        const AddressBook* book = addressBook();
        // No library or no registry gives no answer at all, as distinct from a list without
        // contacts.
        if (!book || !registry()) return std::nullopt;
        QList<ContactCard> out;
        bool anyRead = false;
        for (ESource* source : enabledSources(E_SOURCE_EXTENSION_ADDRESS_BOOK)) {
            GErrorHolder e;
            // Unlike a calendar client, this one is not cached; it is released at the end of its
            // round.
            GPtr<EClient> client(book->connect(source, connectSeconds, nullptr, &e.error));
            g_object_unref(source);
            if (!client) continue;
            GSList* list = nullptr;
            // A plain cast, because the checked macro would call the library's type function,
            // which is not among the pointers looked up.
            if (!book->contacts(reinterpret_cast<EBookClient*>(client.get()), "", &list, nullptr, nullptr))
                continue;
            // One readable book is enough for an answer, even if it is empty; the others are
            // skipped.
            anyRead = true;
            for (GSList* item = list; item; item = item->next) {
                auto* contact = static_cast<EContact*>(item->data);
                // A missing field is null and becomes an empty string. The text is copied here,
                // before the contacts are freed below.
                auto field = [&](EContactField id) {
                    return QString::fromUtf8(static_cast<const char*>(book->field(contact, id)));
                };
                out << ContactCard{field(E_CONTACT_GIVEN_NAME), field(E_CONTACT_FAMILY_NAME),
                                   field(E_CONTACT_NICKNAME), field(E_CONTACT_ORG)};
            }
            g_slist_free_full(list, g_object_unref);
        }
        if (!anyRead) return std::nullopt;
        return out;
    }

private:
    // The registry, connected on first use and again after a failure. No session bus, or no
    // calendar service on it, gives none at once instead of a long wait.
    ESourceRegistry* registry() {
        if (m_registry) return m_registry.get();
        const QDBusConnection bus = QDBusConnection::sessionBus();
        const QString name = QString::fromLatin1(registryName);
        // Running now or startable on demand will do. A question the bus does not answer counts as
        // no.
        if (!BusCalls::nameHasOwner(bus, name, -1).value_or(false) &&
            !BusCalls::activatable(bus, name, -1).value_or(false))
            return nullptr;
        GErrorHolder e;
        // A failure leaves the pointer empty, so the next call tries again; a success is kept and
        // returned at the top from then on.
        m_registry.reset(e_source_registry_new_sync(nullptr, &e.error));
        return m_registry.get();
    }

    // Owned references; the caller unrefs each.
    QList<ESource*> enabledSources(const char* extension) {
        // Needs a registry that is already connected, so registry() has to come first.
        QList<ESource*> out;
        GList* list = e_source_registry_list_enabled(m_registry.get(), extension);
        // Each source gets a reference of its own, because freeing the list drops the one the list
        // held.
        for (GList* item = list; item; item = item->next)
            out << static_cast<ESource*>(g_object_ref(item->data));
        g_list_free_full(list, g_object_unref);
        return out;
    }

    QStringList identityAddresses() {
        QStringList out;
        for (ESource* source : enabledSources(E_SOURCE_EXTENSION_MAIL_IDENTITY)) {
            // The extension belongs to its source, so the address is copied before the source is
            // released.
            auto* identity = static_cast<ESourceMailIdentity*>(
                e_source_get_extension(source, E_SOURCE_EXTENSION_MAIL_IDENTITY));
            if (const char* address = e_source_mail_identity_get_address(identity))
                out << bareAddress(QString::fromUtf8(address));
            g_object_unref(source);
        }
        return out;
    }

    ECalClient* calendar(ESource* source) {
        const QString uid = QString::fromUtf8(e_source_get_uid(source));
        auto found = m_calendars.find(uid);
        // A calendar is connected once and its client reused for later readings.
        if (found != m_calendars.end()) return E_CAL_CLIENT(found->second.get());
        GErrorHolder e;
        EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, connectSeconds,
                                                    nullptr, &e.error);
        // Nothing is stored on failure, so the next reading tries this calendar again; the current
        // one goes on without it.
        if (!client) return nullptr;
        // The map takes over the reference from the connect call; the caller gets a borrowed
        // pointer and must not release it.
        m_calendars[uid].reset(client);
        return E_CAL_CLIENT(client);
    }

    // Calendar thread only.
    GPtr<ESourceRegistry> m_registry;
    // By source uid.
    std::map<QString, GPtr<EClient>> m_calendars;

    // Guards the three members below, which the main and the calendar thread share.
    std::mutex m_answersMutex;
    Answers m_answers;
    bool m_handedKept = false; // the main thread got a kept answer since the last change was told
    std::function<void()> m_changed;
};

} // namespace

EdsThread& EdsThread::shared() {
    // Never deleted, so no exit-time destructor takes it away from work still running.
    static EdsThread* thread = new EdsThread;
    return *thread;
}

namespace CalendarStores {
CalendarStore& system() {
    // Never deleted either: a reading that outlives its caller still uses the store through this.
    static EdsCalendarStore* store = new EdsCalendarStore;
    return *store;
}

// Takes effect with the next question, since answer reads the bound each time; a negative value
// lifts it.
void boundMainThread(int ms) {
    s_mainThreadBoundMs = ms;
}
} // namespace CalendarStores

} // namespace talvoren

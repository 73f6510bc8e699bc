/*
 * Sets up a throwaway local source in Evolution Data Server for one test and fills it with items
 * through a client connection. create() checks the bus, commits a new source to the registry, then
 * retries the connection until the backend factory knows that source. The registry, source and
 * client handles live in Private, whose destructor also undoes a setup that stopped halfway. Items
 * can be added once create() has returned an object, and the kind chosen there decides which add
 * method accepts them. Server errors are reported as test failures along with the null or false
 * result.
 */
#include "support/EdsSource.h"

#include "platform/linux/BusCalls.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>

#pragma push_macro("signals")
#undef signals
#include <libebook/libebook.h>
#include <libecal/libecal.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

namespace talvoren::testing {

namespace {
constexpr const char* registryName = "org.gnome.evolution.dataserver.Sources5";

// Accepts null, so a call that failed without setting an error still gives a readable message.
QString describe(GError* error) {
    return error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
}
} // namespace

struct EdsSource::Private {
    Kind kind = Kind::calendar;
    ESourceRegistry* registry = nullptr;
    ESource* source = nullptr;
    EClient* client = nullptr;

    // Each handle is tested because create() can give up with only some of them set. The client
    // goes first, then the source is removed from the server while the registry is still held.
    // Removal errors are ignored.
    ~Private() {
        if (client) g_object_unref(client);
        if (source) {
            e_source_remove_sync(source, nullptr, nullptr);
            g_object_unref(source);
        }
        if (registry) g_object_unref(registry);
    }
};

bool EdsSource::serverAvailable() {
    // An empty result from the bus query counts as an absent server.
    if (BusCalls::nameHasOwner(QDBusConnection::sessionBus(), QString::fromLatin1(registryName), -1)
            .value_or(false))
        return true;
    ADD_FAILURE()
        << "Evolution Data Server is not on the session bus: run the tests through scripts/with-services";
    return false;
}

std::unique_ptr<EdsSource> EdsSource::create(Kind kind, const QString& name) {
    if (!serverAvailable()) return nullptr;
    std::unique_ptr<EdsSource> made(new EdsSource);
    made->d = std::make_unique<Private>();
    Private& d = *made->d;
    d.kind = kind;
    GError* error = nullptr;
    d.registry = e_source_registry_new_sync(nullptr, &error);
    if (!d.registry) {
        ADD_FAILURE() << "no source registry: " << describe(error).toStdString();
        g_clear_error(&error);
        return nullptr;
    }
    // A random part keeps uids distinct across parallel runs, giving "talvoren-test-" followed by
    // a UUID without braces.
    const QByteArray uid =
        (QStringLiteral("talvoren-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces)).toUtf8();
    d.source = e_source_new_with_uid(uid.constData(), nullptr, &error);
    e_source_set_display_name(d.source, name.toUtf8().constData());
    e_source_set_parent(d.source, "local-stub");
    // The extension decides what the source holds; it must agree with the client type opened
    // below, so a task list gets the task list extension here and E_CAL_CLIENT_SOURCE_TYPE_TASKS
    // there.
    const char* extension = kind == Kind::calendar   ? E_SOURCE_EXTENSION_CALENDAR
                            : kind == Kind::taskList ? E_SOURCE_EXTENSION_TASK_LIST
                                                     : E_SOURCE_EXTENSION_ADDRESS_BOOK;
    e_source_backend_set_backend_name(
        static_cast<ESourceBackend*>(e_source_get_extension(d.source, extension)), "local");
    if (!e_source_registry_commit_source_sync(d.registry, d.source, nullptr, &error)) {
        ADD_FAILURE() << "could not add the source: " << describe(error).toStdString();
        g_clear_error(&error);
        return nullptr;
    }
    // The registry's own copy, which knows it is removable.
    if (ESource* listed = e_source_registry_ref_source(d.registry, uid.constData())) {
        // The lookup returned a new reference, so the local object is released and the listed one
        // takes its place, to be removed by the destructor. If the lookup finds nothing, the
        // original stays.
        g_object_unref(d.source);
        d.source = listed;
    }
    // The backend factory learns of a new source from the registry's signal, which on a busy
    // machine can come after the commit returns: until then it knows no such source.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        d.client = kind == Kind::addressBook
                       ? e_book_client_connect_sync(d.source, guint32(-1), nullptr, &error)
                       : e_cal_client_connect_sync(d.source,
                                                   kind == Kind::calendar ? E_CAL_CLIENT_SOURCE_TYPE_EVENTS
                                                                          : E_CAL_CLIENT_SOURCE_TYPE_TASKS,
                                                   guint32(-1), nullptr, &error);
        // Only the "No such source" error is retried; any other ends the loop at once. Time is
        // checked after an attempt, so one failing at 14990 ms is still followed by another.
        if (d.client || waited.elapsed() > 15000 ||
            !describe(error).contains(QStringLiteral("No such source")))
            break;
        // GLib expects the error pointer to be null when the next call receives it.
        g_clear_error(&error);
        QThread::msleep(100);
    }
    if (!d.client) {
        ADD_FAILURE() << "could not open the source: " << describe(error).toStdString();
        g_clear_error(&error);
        // Dropping the half-built object here also removes the source already committed.
        return nullptr;
    }
    return made;
}

// Defined here, where Private is complete, because unique_ptr needs the full type to delete it.
EdsSource::~EdsSource() = default;

QString EdsSource::uid() const {
    return QString::fromUtf8(e_source_get_uid(d->source));
}

bool EdsSource::addComponent(const QString& ical) {
    // A mismatched kind returns false without adding a test failure; addContact() does the same
    // for calendars and task lists.
    if (d->kind == Kind::addressBook) return false;
    ICalComponent* component = i_cal_component_new_from_string(ical.toUtf8().constData());
    if (!component) {
        ADD_FAILURE() << "not an iCalendar component";
        return false;
    }
    GError* error = nullptr;
    gchar* uid = nullptr;
    const bool ok = e_cal_client_create_object_sync(E_CAL_CLIENT(d->client), component,
                                                    E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, &error);
    if (!ok) ADD_FAILURE() << "could not add the component: " << describe(error).toStdString();
    // Runs on success too, since clearing a null error and freeing a null uid do nothing.
    g_clear_error(&error);
    g_free(uid);
    g_object_unref(component);
    return ok;
}

bool EdsSource::addContact(const QString& vcard) {
    if (d->kind != Kind::addressBook) return false;
    EContact* contact = e_contact_new_from_vcard(vcard.toUtf8().constData());
    GError* error = nullptr;
    gchar* uid = nullptr;
    const bool ok = e_book_client_add_contact_sync(E_BOOK_CLIENT(d->client), contact,
                                                   E_BOOK_OPERATION_FLAG_NONE, &uid, nullptr, &error);
    if (!ok) ADD_FAILURE() << "could not add the contact: " << describe(error).toStdString();
    g_clear_error(&error);
    g_free(uid);
    g_object_unref(contact);
    return ok;
}

} // namespace talvoren::testing

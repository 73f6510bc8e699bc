#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace talvoren::testing {

// A local calendar or address book of its own in the private Evolution Data Server that
// scripts/with-services starts; removed again when destroyed. Its items get unique ids, so
// tests running side by side on the same server can tell their own apart.
class EdsSource {
public:
    enum class Kind { calendar, taskList, addressBook };

    // Fails the test and returns nullptr when the server is not there.
    static std::unique_ptr<EdsSource> create(Kind kind, const QString& name);
    ~EdsSource();

    // Adds one iCalendar component (a VEVENT or VTODO text) to a calendar or task list.
    bool addComponent(const QString& ical);
    // Adds one vCard 3.0 text to an address book.
    bool addContact(const QString& vcard);
    QString uid() const;

    // False (with the reason added to the test's failures) when tests run outside with-services.
    static bool serverAvailable();

private:
    EdsSource() = default;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace talvoren::testing

#pragma once

#include "platform/CalendarWriter.h"
#include "platform/UrlOpener.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <optional>

namespace talvoren {

// The user refused (or has not set up) the calendar service a request needs.
class LocalActionError : public std::exception {
public:
    enum class Kind { denied };
    static LocalActionError denied(const QString& service) { return LocalActionError(service); }
    Kind kind() const { return Kind::denied; }
    QString service() const { return m_service; }
    QString message() const {
        return QStringLiteral("Talvoren needs access to ") + m_service +
               QStringLiteral(". Check that it is set up on this computer.");
    }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    explicit LocalActionError(QString service) : m_service(std::move(service)), m_what(message().toUtf8()) {}
    QString m_service;
    QByteArray m_what;
};

// The few side effects ask mode and the action runner carry out on the user's computer: opening
// an address or an installed application, a web search, a reminder, a calendar event and an
// e-mail draft. It shows nothing; callers turn results and errors into text.
namespace LocalActions {

// What a spoken target names: an address, or an application by its desktop entry.
struct Target {
    enum class Kind { url, application };
    Kind kind = Kind::url;
    QUrl url;
    QString desktopFile;
    QString name; // the application's name, or the address as text

    // Model output may open only web pages without asking; any other scheme or an application
    // waits for the user's confirmation.
    bool opensWithoutAsking() const;
};

// The folders searched for applications: the system's, then the user's own.
QStringList applicationFolders();

// What `target` would open: trimmed; "://" and a URL: that URL; a dotted word without spaces:
// "https://" and it; else the best-matching installed application. None for a blank target or
// when nothing matches.
std::optional<Target> resolve(const QString& target, const QStringList& folders = applicationFolders());
// The desktop entry of the application named (".app" and ".desktop" endings ignored): an equal
// name first, then a name that begins with it, then one that contains it.
std::optional<QString> findApp(const QString& name, const QStringList& folders = applicationFolders());

// Opens what resolve() found. False when the desktop refused.
bool open(const Target& target, UrlOpener& opener = UrlOpeners::system());
// Opens a web search for the query in the default browser; false when it could not be opened.
bool search(const QString& query, UrlOpener& opener = UrlOpeners::system());
QUrl searchUrl(const QString& query);

// A new e-mail draft in the default mail application. The recipient is the address only when it
// holds "@", percent-encoded whole so that it can add no header; false when nothing could open it.
bool composeEmail(const QString& to, const QString& subject, const QString& body,
                  UrlOpener& opener = UrlOpeners::system());
QUrl mailtoUrl(const QString& to, const QString& subject, const QString& body);

// Blocking; run off the main thread. Throw LocalActionError::denied ("Reminders" / "Calendar")
// when the calendar service has no list of that kind, CalendarError when it fails.
void addReminder(const QString& title, const std::optional<QDateTime>& due,
                 const std::optional<QString>& notes, CalendarWriter& writer = CalendarWriters::system());
void addEvent(const QString& title, const QDateTime& start, const QDateTime& end,
              const std::optional<QString>& location, CalendarWriter& writer = CalendarWriters::system());

} // namespace LocalActions

} // namespace talvoren

/*
 * Turns a piece of text into something to open, either a web address or an installed desktop
 * application, and carries out small desktop tasks: opening, web search, mail drafts, reminders
 * and events. A target passes through resolve first, which tries addresses before application
 * names, and open then hands the result to the opener. Search and mail build an encoded URL and
 * send it to the same opener, while reminders and events go to a calendar writer once its access
 * is granted. Nothing is kept between calls, so application entries are read from disk at each
 * lookup.
 */
#include "commitments/LocalActions.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <functional>

namespace talvoren::LocalActions {

namespace {

// One usable desktop entry: the lower-cased name that findApp matches against, and the file it
// came from.
struct Candidate {
    QString key;
    QString path;
};

// The application's name as the desktop entry gives it (untranslated), else the file name.
QString entryName(const QString& path, bool* usable) {
    QSettings entry(path, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    const QString type = entry.value(QStringLiteral("Type")).toString();
    const bool hidden = entry.value(QStringLiteral("Hidden")).toString() == u"true";
    *usable = type == u"Application" && !hidden;
    const QString name = entry.value(QStringLiteral("Name")).toString();
    return name.isEmpty() ? QFileInfo(path).completeBaseName() : name;
}

} // namespace

bool Target::opensWithoutAsking() const {
    return kind == Kind::url && (url.scheme() == u"https" || url.scheme() == u"http");
}

QStringList applicationFolders() {
    QStringList folders;
    QStringList system = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // An unset and an empty variable both end here, with the default folders of the XDG base
    // directory specification.
    if (system.isEmpty()) system = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    for (const QString& dir : system)
        folders << dir + QStringLiteral("/applications");
    folders << QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                   QStringLiteral("/applications");
    return folders;
}

// Ignores case and returns the path of the desktop file, or nothing when no usable entry matches.
std::optional<QString> findApp(const QString& name, const QStringList& folders) {
    QString needle = name.toLower();
    needle.remove(QStringLiteral(".app"));
    needle.remove(QStringLiteral(".desktop"));
    // An empty needle is a prefix of every key, so without this check the first candidate would be
    // returned.
    if (needle.trimmed().isEmpty()) return std::nullopt;
    QList<Candidate> candidates;
    for (const QString& folder : folders) {
        // Sorting by name keeps the choice between equally good matches stable; a folder that
        // doesn't exist yields no files.
        const QStringList files =
            QDir(folder).entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        for (const QString& file : files) {
            const QString path = folder + QLatin1Char('/') + file;
            bool usable = false;
            const QString key = entryName(path, &usable).toLower();
            if (usable) candidates << Candidate{key, path};
        }
    }
    // Each test runs over all candidates before a looser one is tried. For "code", an entry "Code
    // Editor" in the last folder beats "Barcode Scanner" in the first, because the prefix pass
    // comes before the substring pass.
    for (const auto& matches : {
             std::function<bool(const QString&)>([&](const QString& k) { return k == needle; }),
             std::function<bool(const QString&)>([&](const QString& k) { return k.startsWith(needle); }),
             std::function<bool(const QString&)>([&](const QString& k) { return k.contains(needle); }),
         }) {
        for (const Candidate& c : candidates)
            if (matches(c.key)) return c.path;
    }
    return std::nullopt;
}

std::optional<Target> resolve(const QString& target, const QStringList& folders) {
    const QString text = target.trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (text.contains(QStringLiteral("://"))) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) return Target{Target::Kind::url, url, {}, text};
    }
    // Text such as "host.tld/page" is taken as a web address without its scheme; text with a space
    // goes on to the application lookup.
    if (!text.contains(QLatin1Char(' ')) && text.contains(QLatin1Char('.'))) {
        const QUrl url(QStringLiteral("https://") + text, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty()) return Target{Target::Kind::url, url, {}, text};
    }
    if (const auto app = findApp(text, folders)) {
        bool usable = false;
        // The entry is read again for its name in the original case, as findApp matches on
        // lower-cased keys. It has already dropped unusable entries, so the flag is ignored here.
        return Target{Target::Kind::application, {}, *app, entryName(*app, &usable)};
    }
    return std::nullopt;
}

bool open(const Target& target, UrlOpener& opener) {
    if (target.kind == Target::Kind::application) return opener.launchApplication(target.desktopFile);
    return opener.openUrl(target.url);
}

QUrl searchUrl(const QString& query) {
    // The query is encoded before it joins the URL, so "R&D" becomes "R%26D" and stays one
    // parameter.
    return QUrl::fromEncoded("https://www.google.com/search?q=" + QUrl::toPercentEncoding(query),
                             QUrl::StrictMode);
}

bool search(const QString& query, UrlOpener& opener) {
    const QUrl url = searchUrl(query);
    return url.isValid() && opener.openUrl(url);
}

QUrl mailtoUrl(const QString& to, const QString& subject, const QString& body) {
    // Everything but the address's own characters is encoded: a "?" or "&" in a recipient the
    // model wrote must not start a header of its own.
    const QByteArray address =
        to.contains(QLatin1Char('@')) ? QUrl::toPercentEncoding(to, "@") : QByteArray();
    // Without an "@" in the recipient the address is empty, and the draft keeps just its subject
    // and body.
    const QByteArray text = "mailto:" + address + "?subject=" + QUrl::toPercentEncoding(subject) +
                            "&body=" + QUrl::toPercentEncoding(body);
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

bool composeEmail(const QString& to, const QString& subject, const QString& body, UrlOpener& opener) {
    const QUrl url = mailtoUrl(to, subject, body);
    return url.isValid() && opener.openUrl(url);
}

void addReminder(const QString& title, const std::optional<QDateTime>& due,
                 const std::optional<QString>& notes, CalendarWriter& writer) {
    // Access is checked before anything is written, so a refusal throws and leaves no reminder
    // behind.
    if (writer.access(CalendarWriter::Kind::reminders) != CalendarWriter::Access::granted)
        throw LocalActionError::denied(QStringLiteral("Reminders"));
    writer.addReminder({title, due, notes});
}

void addEvent(const QString& title, const QDateTime& start, const QDateTime& end,
              const std::optional<QString>& location, CalendarWriter& writer) {
    // Events need their own grant; access to reminders doesn't count here.
    if (writer.access(CalendarWriter::Kind::events) != CalendarWriter::Access::granted)
        throw LocalActionError::denied(QStringLiteral("Calendar"));
    writer.addEvent({title, start, end, location});
}

} // namespace talvoren::LocalActions

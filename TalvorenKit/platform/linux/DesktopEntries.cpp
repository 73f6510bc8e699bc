/*
 * Reads desktop files line by line and turns them into an id with a display name. parse does the
 * reading for everything else and judges nothing: read then insists on an application with a name,
 * while find takes a file it can open as it is. forWindowClass goes through find with the class
 * names themselves and turns to startupClassIndex, built on its first use, when none of them names
 * a file. execProgram stands apart and only transforms text.
 */
#include "platform/linux/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStandardPaths>
#include <QTextStream>

namespace talvoren::DesktopEntries {

namespace {

struct Parsed {
    QString name;
    QString startupWMClass;
    bool application = false;
};

// Gives nothing only when the file cannot be opened; a file without the main group gives an empty
// Parsed. When a key is repeated, the last value wins.
std::optional<Parsed> parse(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    const QString locale = QLocale().name(); // ll_CC
    // "de_AT" gives "de", the second choice for a translated name.
    const QString language = locale.section(QLatin1Char('_'), 0, 0);
    QString plain, localized, localizedLanguage;
    Parsed out;
    bool inMain = false;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // No '=' (-1) or one at the very start (0) leaves no key to read.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Name"))
            plain = value;
        else if (key == QStringLiteral("Name[%1]").arg(locale))
            localized = value;
        else if (key == QStringLiteral("Name[%1]").arg(language))
            localizedLanguage = value;
        else if (key == QLatin1String("StartupWMClass"))
            out.startupWMClass = value;
        else if (key == QLatin1String("Type"))
            out.application = value == QLatin1String("Application");
    }
    // For de_AT the order is Name[de_AT], Name[de], Name; an empty translation counts as absent.
    out.name = !localized.isEmpty() ? localized : !localizedLanguage.isEmpty() ? localizedLanguage : plain;
    return out;
}

QString pathFor(const QString& desktopId) {
    // A slash would let the id reach outside the applications folders, and an empty id would look
    // for a file called just ".desktop".
    if (desktopId.isEmpty() || desktopId.contains(QLatin1Char('/'))) return {};
    return QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                  desktopId + QLatin1String(".desktop"));
}

// Lower-cased StartupWMClass to desktop-file id; earlier folders (the user's own) win.
const QHash<QString, QString>& startupClassIndex() {
    // Built by the first caller and then fixed, so a file installed later is not in it until the
    // process restarts.
    static const QHash<QString, QString> index = [] {
        QHash<QString, QString> out;
        for (const QString& folder :
             QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
            const QDir dir(folder);
            for (const QString& file : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
                const auto parsed = parse(dir.filePath(file));
                if (!parsed || parsed->startupWMClass.isEmpty()) continue;
                const QString key = parsed->startupWMClass.toLower();
                // The 8 characters are ".desktop": "org.kde.kate.desktop" is stored as
                // "org.kde.kate".
                if (!out.contains(key)) out.insert(key, file.chopped(8));
            }
        }
        return out;
    }();
    return index;
}

} // namespace

std::optional<Entry> read(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.suffix() != QLatin1String("desktop")) return std::nullopt;
    const auto parsed = parse(path);
    if (!parsed || !parsed->application || parsed->name.isEmpty()) return std::nullopt;
    // completeBaseName cuts only the last suffix, so an id with dots, such as "org.kde.kate",
    // stays whole; baseName would leave "org".
    return Entry{info.completeBaseName(), parsed->name};
}

std::optional<Entry> find(const QString& desktopId) {
    const QString path = pathFor(desktopId);
    if (path.isEmpty()) return std::nullopt;
    const auto parsed = parse(path);
    if (!parsed) return std::nullopt;
    return Entry{desktopId, parsed->name};
}

std::optional<Entry> forWindowClass(const QString& wmInstance, const QString& wmClass) {
    // The class goes before the instance and the given spelling before the lower-case one, since
    // file names are case-sensitive. An empty candidate finds nothing in pathFor.
    for (const QString& candidate : {wmClass, wmClass.toLower(), wmInstance, wmInstance.toLower()})
        if (auto entry = find(candidate)) return entry;
    for (const QString& candidate : {wmClass, wmInstance}) {
        if (candidate.isEmpty()) continue;
        const auto found = startupClassIndex().constFind(candidate.toLower());
        if (found != startupClassIndex().constEnd())
            if (auto entry = find(*found)) return entry;
    }
    return std::nullopt;
}

QString execProgram(const QString& program) {
    QString quoted;
    for (const QChar c : program) {
        // Traced for a$b: the quoting makes it a\$b, and the doubling below makes it a\\$b. A
        // single backslash ends up as four.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
        quoted += c;
    }
    // A backslash in a string value is itself escaped once more.
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace talvoren::DesktopEntries

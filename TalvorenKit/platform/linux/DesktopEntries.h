#pragma once

#include <QString>

#include <optional>

namespace talvoren {

// The installed desktop files (XDG applications folders), read for an application's
// desktop-file id and display name.
namespace DesktopEntries {

struct Entry {
    QString id;   // file name without ".desktop"
    QString name; // Name in the user's language, else the plain Name
};

// The desktop file at `path` when it describes an application with a name; its id is the file
// name without ".desktop".
std::optional<Entry> read(const QString& path);
// The entry with this desktop-file id.
std::optional<Entry> find(const QString& desktopId);
// The entry of the application whose windows carry this WM_CLASS: a file named after the class
// or instance, else one whose StartupWMClass matches. The folders are indexed once per process.
std::optional<Entry> forWindowClass(const QString& wmInstance, const QString& wmClass);

// `program` as the first word of an Exec line: in double quotes, escaped for the quoting and then
// for the string value, with every % doubled, so that any path stays one argument and holds no
// field code. Arguments and field codes follow it after a space.
QString execProgram(const QString& program);

} // namespace DesktopEntries

} // namespace talvoren

/*
 * Manages the autostart entry and judges whether this process was started by it. The entry's
 * existence is the whole setting: enabling writes the file, disabling removes it, and nothing is
 * remembered in memory. The launch test combines that with two ages read from /proc, the machine's
 * uptime and the time since the session leader started.
 */
#include "shell/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <unistd.h>

namespace talvoren::LoginItem {

namespace {

// A desktop entry's Exec value: every argument quoted, so no path can split or expand.
QString quoted(const QString& argument) {
    QString escaped = argument;
    // Backslashes go first; later, the ones added before quotes, backticks and dollars would be
    // doubled too. For example, a$b becomes "a\$b".
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    for (const QChar c : {QLatin1Char('"'), QLatin1Char('`'), QLatin1Char('$')})
        escaped.replace(c, QStringLiteral("\\") + c);
    // A single percent sign starts a field code in an Exec value, so a literal one is doubled.
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

std::optional<double> readSeconds(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const double value = QString::fromLatin1(f.readLine()).section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Seconds since the session leader of this process's session started.
std::optional<double> sessionAge(double uptime) {
    const pid_t leader = getsid(0);
    if (leader <= 0) return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(leader));
    if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or parentheses, so only
    // the last one ends it reliably. Skipping it and the space makes index 0 field 3, hence index
    // 19 is field 22.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 22 (starttime) is the 20th after the command name.
    if (fields.size() < 20) return std::nullopt;
    bool ok = false;
    const double ticks = fields[19].toDouble(&ok);
    if (!ok) return std::nullopt;
    // The start time counts clock ticks since boot. With 100 ticks a second, 490000 ticks and an
    // uptime of 5000 s give an age of 100 s.
    return uptime - ticks / double(sysconf(_SC_CLK_TCK));
}

} // namespace

QString path() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/talvoren.desktop");
}

bool isEnabled() {
    return QFileInfo::exists(path());
}

bool setEnabled(bool enabled, const QString& executable) {
    // An entry that is already absent counts as success.
    if (!enabled) return !QFileInfo::exists(path()) || QFile::remove(path());
    QDir().mkpath(QFileInfo(path()).absolutePath());
    // Writes to a temporary file that replaces the entry only on commit, so a failed write leaves
    // the old entry as it was. A folder that could not be made shows up as a failed open.
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Talvoren\nExec=%1\n"
                              "Icon=talvoren\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n")
                   .arg(quoted(executable))
                   .toUtf8());
    return file.commit();
}

bool launchedAtLogin(bool enabled, double uptimeSeconds, std::optional<double> sessionAgeSeconds) {
    if (!enabled) return false;
    return uptimeSeconds < 180 || (sessionAgeSeconds && *sessionAgeSeconds < 180);
}

bool launchedAtLogin() {
    // An unreadable uptime becomes a huge one, which makes both ages large and the answer false.
    const double uptime = readSeconds(QStringLiteral("/proc/uptime")).value_or(1e9);
    return launchedAtLogin(isEnabled(), uptime, sessionAge(uptime));
}

} // namespace talvoren::LoginItem

/*
 * Decides whether this process was started by the login item, from the item's enabled state and
 * two ages read from /proc. The uptime is read once and also serves to work out the session's age,
 * so both are measured from the same moment.
 */
#include "shell/LoginLaunch.h"

#include "platform/LoginItem.h"

#include <QFile>

#include <unistd.h>

namespace talvoren::LoginLaunch {

namespace {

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
    // Searched from the end because the command name before it may contain parentheses and spaces.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 22 (starttime) is the 20th after the command name.
    if (fields.size() < 20) return std::nullopt;
    bool ok = false;
    const double ticks = fields[19].toDouble(&ok);
    if (!ok) return std::nullopt;
    return uptime - ticks / double(sysconf(_SC_CLK_TCK));
}

} // namespace

bool launchedAtLogin(bool enabled, double uptimeSeconds, std::optional<double> sessionAgeSeconds) {
    if (!enabled) return false;
    // The session age covers logging in again on a machine long up: uptime 5000 s with a session
    // of 100 s counts, while exactly 180 s does not. An unknown age leaves the decision to uptime
    // alone.
    return uptimeSeconds < 180 || (sessionAgeSeconds && *sessionAgeSeconds < 180);
}

bool launchedAtLogin() {
    // Without a readable uptime, the fallback rules out a recent start.
    const double uptime = readSeconds(QStringLiteral("/proc/uptime")).value_or(1e9);
    return launchedAtLogin(LoginItem::system().isEnabled(), uptime, sessionAge(uptime));
}

} // namespace talvoren::LoginLaunch

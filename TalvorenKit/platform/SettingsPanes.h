#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace talvoren {

// Which desktop program shows the page a System Settings link names.
namespace SettingsPanes {

struct Command {
    QString program;
    QStringList arguments;
    friend bool operator==(const Command&, const Command&) = default;
};

// `currentDesktop` is XDG_CURRENT_DESKTOP (a colon-separated list); `installed` tells whether a
// program is on the PATH. None when no installed program shows that page.
std::optional<Command> command(const QString& link, const QString& currentDesktop,
                               const std::function<bool(const QString&)>& installed);

// What to open by hand, and how, when no program shows the page; empty for a link that names no
// page of ours.
QString advice(const QString& link);

} // namespace SettingsPanes

} // namespace talvoren

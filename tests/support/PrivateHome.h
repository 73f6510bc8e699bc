#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace talvoren::testing {

// This process's environment for a program started in a home of its own at `root`: its settings,
// data, state and cache all fall under it.
inline QProcessEnvironment environmentInHome(const QString& root) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/.cache"));
    return env;
}

} // namespace talvoren::testing

#include "platform/Folders.h"

#include <QDir>
#include <QStandardPaths>

namespace talvoren::Folders {

QString appData() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Talvoren");
}

QString logs() {
    // Qt 6.4 has no state location of its own.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Talvoren/logs");
}

} // namespace talvoren::Folders

#include "cli/Commands.h"

#include "web/Updater.h"

namespace talvoren::CLI {

void checkUpdateCommand(Run& run, const QString&) {
    const QString line = awaitResult<QString>([] { return Updater::shared().dryRun(); });
    run.print(line);
    if (line.startsWith(QStringLiteral("update check failed: "))) throw ReportedFailure();
}

} // namespace talvoren::CLI

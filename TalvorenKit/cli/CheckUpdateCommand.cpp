/*
 * Runs the updater's dry run and prints its one-line answer, telling failure from success only by
 * the text's prefix.
 */
#include "cli/Commands.h"

#include "web/Updater.h"

namespace talvoren::CLI {

void checkUpdateCommand(Run& run, const QString&) {
    const QString line = awaitResult<QString>([] { return Updater::shared().dryRun(); });
    if (!line.startsWith(QStringLiteral("update check failed: "))) return run.print(line);
    run.printError(line);
    throw ReportedFailure();
}

} // namespace talvoren::CLI

#include "cli/Commands.h"

#include "web/Updater.h"

namespace talvoren::CLI {

void checkUpdateCommand(Run& run, const QString&) {
    run.print(awaitResult<QString>([] { return Updater::shared().dryRun(); }));
}

} // namespace talvoren::CLI

#include "cli/Commands.h"

#include "platform/Folders.h"
#include "platform/Workspace.h"

#include <stdexcept>

namespace talvoren::CLI {

void screenTextCommand(Run& run, const QString& path) {
    checkOutput(path);
    // Time to bring the window to read to the front.
    run.sleep(3.0);
    const std::optional<RunningApplication> app = Workspaces::system().frontmostApplication();
    const FocusContext focus = FocusContext::capture(app, true);
    const QString text =
        FocusContext::visibleText(app, focus.element, 4000).value_or(QStringLiteral("(nothing)"));
    const QString name = app && !app->localizedName.isEmpty() ? app->localizedName : QStringLiteral("?");

    // What other windows show may be private: readable by the user only.
    QString why;
    if (!Folders::writeOwnFile(path, (QStringLiteral("app: ") + name + QLatin1Char('\n') + text).toUtf8(),
                               &why))
        throw std::runtime_error(why.toStdString());
}

} // namespace talvoren::CLI

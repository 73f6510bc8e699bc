/*
 * Runs the commitments evaluation on a file, printing its text through the run.
 */
#include "cli/Commands.h"

#include "cli/CLI.h"
#include "eval/CommitmentsEval.h"

namespace talvoren::CLI {

void commitmentsEvalCommand(Run& run, const QString& path) {
    bool ok = false;
    const int runs = run.value(QStringLiteral("--runs")).value_or(QString()).toInt(&ok);
    // A missing or non-numeric --runs means one run; "0" is passed on as 0.
    CommitmentsEval::run(path, Assistant::Choice::from(run.settings), ok ? runs : 1,
                         run.has(QStringLiteral("--verbose")),
                         [&run](const QString& text) { run.print(text); });
}

} // namespace talvoren::CLI

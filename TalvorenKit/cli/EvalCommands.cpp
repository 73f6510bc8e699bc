/*
 * Passes a run's options, settings and environment to the benchmark and the grammar evaluation,
 * which do the work.
 */
#include "cli/Commands.h"

#include "cli/CLI.h"
#include "eval/Benchmark.h"
#include "eval/GrammarEval.h"

namespace talvoren::CLI {

void benchmarkCommand(Run& run, const QString& directory) {
    Benchmark::run(directory, run.value(QStringLiteral("--compare")), run.settings, run.environment);
}

void grammarEvalCommand(Run& run, const QString& path) {
    std::optional<CleanupMode> mode;
    // Without --cleanup the mode stays unset and is passed on that way.
    if (const auto name = run.value(QStringLiteral("--cleanup"))) mode = fromRaw<CleanupMode>(*name);
    bool whole = false;
    const int pace = run.value(QStringLiteral("--pace")).value_or(QString()).toInt(&whole);
    // A missing or non-numeric --pace becomes 0.
    GrammarEval::run(path, mode, run.settings, run.has(QStringLiteral("--verbose")), whole ? pace : 0,
                     run.environment);
}

} // namespace talvoren::CLI

/*
 * Times local text passes one at a time, each as its own benchmark reported in microseconds over
 * the same long dictation. A macro turns an expression on `text` into a registered benchmark
 * function, and one shared template runs its timed loop.
 */
#include "DictationSample.h"

#include "cleanup/CodeTerms.h"
#include "cleanup/EmailFormat.h"
#include "cleanup/ListFormat.h"
#include "cleanup/Regional.h"
#include "cleanup/SpokenEnglish.h"
#include "cleanup/StreamingPolish.h"
#include "cleanup/TextPolish.h"
#include "speech/Indic.h"

#include <benchmark/benchmark.h>

namespace talvoren {
namespace {

// The text is built on the first call and kept, so later iterations pay for the pass and not for
// making its input.
const QString& sample() {
    static const QString text = bench::longDictation();
    return text;
}

const QStringList& dictionary() {
    static const QStringList terms{QStringLiteral("Kubernetes"), QStringLiteral("Priya"),
                                   QStringLiteral("Meera"), QStringLiteral("checkout"),
                                   QStringLiteral("staging")};
    return terms;
}

// Each local pass alone over the long dictation; the whole chain is in CleanupBench.

template <typename Pass> void runPass(benchmark::State& state, Pass pass) {
    // The result goes through DoNotOptimize because nothing else reads it, and the compiler could
    // otherwise drop the work being timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(pass(sample()));
}

// `expr` must name its input `text`, the lambda's parameter; the lambda captures nothing. Commas
// in `expr` must sit inside parentheses, or the preprocessor splits it into further arguments.
// CodeTerms, for example, becomes BM_CodeTerms.
#define TALVOREN_PASS_BENCH(name, expr)                                                                      \
    void BM_##name(benchmark::State& state) {                                                                \
        runPass(state, [](const QString& text) { return expr; });                                            \
    }                                                                                                        \
    BENCHMARK(BM_##name)->Unit(benchmark::kMicrosecond)

TALVOREN_PASS_BENCH(CodeTerms, CodeTerms::apply(text));
TALVOREN_PASS_BENCH(SpokenEnglish, SpokenEnglish::fix(text));
TALVOREN_PASS_BENCH(RegionalIndia, Regional::apply(text, RegionalFormat::india));
TALVOREN_PASS_BENCH(RemoveRepeats, TextPolish::removeRepeats(text));
TALVOREN_PASS_BENCH(FilterProfanity, TextPolish::filterProfanity(text, ProfanityMode::cleanUp));
TALVOREN_PASS_BENCH(SnapToDictionary, TextPolish::snapToDictionary(text, dictionary()));
TALVOREN_PASS_BENCH(GrammarBasics, TextPolish::grammarBasics(text, Tone::formal));
TALVOREN_PASS_BENCH(Tidy, TextPolish::tidy(text));
TALVOREN_PASS_BENCH(ListFormat, ListFormat::apply(text, QStringLiteral("• "), true));
TALVOREN_PASS_BENCH(EmailFormat, EmailFormat::apply(text));
TALVOREN_PASS_BENCH(IndicPunctuate, Indic::punctuate(text, std::nullopt));
TALVOREN_PASS_BENCH(StreamingEligible, StreamingPolish::eligible(text, false, false));

} // namespace
} // namespace talvoren

// Stays outside the namespaces, since it defines the program's global main.
BENCHMARK_MAIN();

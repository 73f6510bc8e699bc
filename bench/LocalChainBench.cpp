#include "DictationSample.h"

#include "cleanup/CodeTerms.h"
#include "cleanup/EmailFormat.h"
#include "cleanup/ListFormat.h"
#include "cleanup/StreamingPolish.h"

#include <benchmark/benchmark.h>

namespace talvoren {
namespace {

const QString& sample() {
    static const QString text = bench::longDictation();
    return text;
}

// The local passes a take goes through when no model answer is used, in the clean-up engine's
// order: code terms while preparing the raw text, then the finishing chain's code terms, lists
// and e-mail layout, with list and e-mail layout switched on as they are for a mail target.
void BM_LocalChain(benchmark::State& state) {
    const QString bullet = ListFormat::bullet(QStringLiteral("com.apple.mail"), QString());
    for (auto _ : state) {
        QString text = CodeTerms::apply(sample());
        text = CodeTerms::apply(text);
        text = ListFormat::apply(text, bullet, true);
        text = EmailFormat::apply(text);
        benchmark::DoNotOptimize(text);
    }
    state.counters["words"] = static_cast<double>(sample().split(u' ', Qt::SkipEmptyParts).size());
}
BENCHMARK(BM_LocalChain)->Unit(benchmark::kMicrosecond);

void BM_CodeTerms(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(CodeTerms::apply(sample()));
}
BENCHMARK(BM_CodeTerms)->Unit(benchmark::kMicrosecond);

void BM_ListFormat(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ListFormat::apply(sample(), QStringLiteral("• "), true));
}
BENCHMARK(BM_ListFormat)->Unit(benchmark::kMicrosecond);

void BM_EmailFormat(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(EmailFormat::apply(sample()));
}
BENCHMARK(BM_EmailFormat)->Unit(benchmark::kMicrosecond);

void BM_StreamingEligible(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(StreamingPolish::eligible(sample(), false, false));
}
BENCHMARK(BM_StreamingEligible)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace talvoren

BENCHMARK_MAIN();

/*
 * Times the local text cleanup on one long dictation, first as a chain and then pass by pass. The
 * input text, the term list and the snippet list are each built once, on first use, and then
 * shared read-only by the benchmarks, so repeated iterations work on identical data. In the chain
 * every pass takes the previous one's output, while the single-pass benchmarks start from the raw
 * dictation. Their times are therefore not exact slices of the chain's time.
 */
#include "DictationSample.h"

#include "cleanup/CodeTerms.h"
#include "cleanup/Regional.h"
#include "cleanup/SnippetExpander.h"
#include "cleanup/SpokenEnglish.h"
#include "cleanup/TextPolish.h"
#include "cleanup/VocabularyFix.h"

#include <benchmark/benchmark.h>

namespace talvoren {
namespace {

const QString& sample() {
    static const QString text = bench::longDictation();
    return text;
}

const QStringList& vocabulary() {
    // None of these terms stands in the sample word for word. The nearest are "Priyanka" beside
    // the sample's "Priya" and "Anirudh" beside its "Anil", so a change to either list or text
    // changes what the vocabulary passes meet.
    static const QStringList terms{"Kubernetes", "Marvolt",  "Postgres", "Talvoren", "Streamlabs",
                                   "Grafana",    "Supabase", "Vercel",   "Priyanka", "Anirudh"};
    return terms;
}

const QList<Snippet>& snippets() {
    // "my address" is also the start of "my address at work", so the list holds two triggers that
    // overlap. No trigger occurs in the sample, so the raw-sample snippet benchmark times the
    // search through a long text, not the expansion.
    static const QList<Snippet> list{
        {"my address", "12 Park Street, Pune"}, {"my address at work", "Tower B, Magarpatta"},
        {"sign off", "Best regards,\nAlex"},    {"paste it", "{clipboard}"},
        {"date stamp", "{date} {time}"},
    };
    return list;
}

TextPolish::Options polishOptions() {
    TextPolish::Options options;
    options.profanity = ProfanityMode::cleanUp;
    // The same list that drives the vocabulary repair, so both passes of the chain work from equal
    // terms.
    options.dictionary = vocabulary();
    options.grammar = true;
    options.tone = Tone::casual;
    options.lists = true;
    options.bullet = QStringLiteral("• ");
    options.email = true;
    return options;
}

// Everything local a take goes through when the rules route writes it: vocabulary repair after
// recognition, the preparation passes, regional formats, the finishing chain and inline snippets.
void BM_WholeLocalChain(benchmark::State& state) {
    // Built before the loop so that filling in the options is not part of the measured time.
    const TextPolish::Options options = polishOptions();
    // An empty optional stands for "no clipboard text", which keeps the run independent of
    // whatever the desktop's clipboard holds.
    const auto noClipboard = [] { return std::optional<QString>(); };
    for (auto _ : state) {
        QString text = VocabularyFix::apply(sample(), vocabulary());
        // The inner call runs first: code terms are handled before the spoken English pass sees
        // the text. Swapping them would give the second pass different input and so measure
        // another chain.
        text = SpokenEnglish::fix(CodeTerms::apply(text));
        text = Regional::apply(text, RegionalFormat::india);
        text = TextPolish::apply(text, options);
        text = SnippetExpander::applyInline(text, snippets(), noClipboard);
        benchmark::DoNotOptimize(text);
    }
    // Counted after the loop, so the split is not timed. It counts the raw sample's words, not the
    // cleaned text's; "config dot json" counts as three.
    state.counters["words"] = double(sample().split(u' ', Qt::SkipEmptyParts).size());
}
BENCHMARK(BM_WholeLocalChain)->Unit(benchmark::kMicrosecond);

void BM_VocabularyFix(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(VocabularyFix::apply(sample(), vocabulary()));
}
BENCHMARK(BM_VocabularyFix)->Unit(benchmark::kMicrosecond);

void BM_TextPolishApply(benchmark::State& state) {
    const TextPolish::Options options = polishOptions();
    // The input is the raw sample, where spoken forms such as "config dot json" still stand,
    // unlike the text this pass gets inside the chain.
    for (auto _ : state)
        benchmark::DoNotOptimize(TextPolish::apply(sample(), options));
}
BENCHMARK(BM_TextPolishApply)->Unit(benchmark::kMicrosecond);

void BM_SnippetsInline(benchmark::State& state) {
    const auto noClipboard = [] { return std::optional<QString>(); };
    for (auto _ : state)
        benchmark::DoNotOptimize(SnippetExpander::applyInline(sample(), snippets(), noClipboard));
}
BENCHMARK(BM_SnippetsInline)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace talvoren

// Expands to the program's main function, so it has to stay outside the namespaces above.
BENCHMARK_MAIN();

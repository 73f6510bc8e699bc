#include "DictationSample.h"

#include "cleanup/CodeTerms.h"
#include "cleanup/EmailFormat.h"
#include "cleanup/ListFormat.h"
#include "cleanup/Regional.h"
#include "cleanup/SpokenEnglish.h"
#include "cleanup/StreamingPolish.h"
#include "cleanup/TextPolish.h"
#include "cleanup/TextRewrite.h"
#include "speech/Indic.h"

#include <benchmark/benchmark.h>

namespace talvoren {
namespace {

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

QString removeStutters(const QString& text) {
    static const QRegularExpression stutter =
        TextRewrite::fixed(uR"(\b([A-Za-z]{1,4})-\s+(?=\1))", TextRewrite::Case::insensitive);
    return TextRewrite::replaceAll(text, stutter, u"");
}

// One take finished without a model, as the clean-up engine's rules route runs it for an e-mail in
// the formal tone with grammar, lists and Indian formats on: the preparation (code terms, spoken
// English), the regional formats, then every pass of the finishing chain in its order. The rules
// fallback itself is not part of the build yet.
QString localChain(const QString& raw, const QString& bullet) {
    QString text = CodeTerms::apply(raw);
    text = SpokenEnglish::fix(text);
    text = Regional::apply(text, RegionalFormat::india);

    text = CodeTerms::apply(text);
    text = removeStutters(text);
    text = TextPolish::removeRepeats(text);
    text = TextPolish::filterProfanity(text, ProfanityMode::cleanUp);
    text = TextPolish::snapToDictionary(text, dictionary());
    text = TextPolish::grammarBasics(text, Tone::formal);
    text = TextPolish::tidy(text);
    text = ListFormat::apply(text, bullet, true);
    text = EmailFormat::apply(text);
    return Indic::punctuate(text, std::nullopt);
}

void BM_LocalChain(benchmark::State& state) {
    const QString bullet = ListFormat::bullet(QStringLiteral("com.apple.mail"), QString());
    for (auto _ : state)
        benchmark::DoNotOptimize(localChain(sample(), bullet));
    state.counters["words"] = static_cast<double>(sample().split(u' ', Qt::SkipEmptyParts).size());
}
BENCHMARK(BM_LocalChain)->Unit(benchmark::kMicrosecond);

template <typename Pass> void runPass(benchmark::State& state, Pass pass) {
    for (auto _ : state)
        benchmark::DoNotOptimize(pass(sample()));
}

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

BENCHMARK_MAIN();

/*
 * Pins the benchmark's scoring and its text formats without running any speech or network code.
 * Words are normalised, compared by edit distance and joined with the formatting checks into a
 * `Score`; scores are then pooled by category and written as JSON or as the Markdown report. The
 * tests follow that same path, so a change to an early step such as `normalize` can also move
 * figures in the report tests. Most expectations are exact text, spaces and blank lines included.
 */
#include "eval/Benchmark.h"

#include "knowledge/Knowledge.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using Benchmark::Case;
using Benchmark::Score;

// Only the two required fields are filled in. The optional ones stay unset, so a case made here
// has no checks and counts as a transcription until a test says otherwise.
Case makeCase(const QString& id, const QString& reference) {
    Case c;
    c.id = id;
    c.reference = reference;
    return c;
}

TEST(BenchmarkScoring, NormalizeTable) {
    // Dots vanish in "P.M.", split "3.5" in two and become the word "dot" in "example.com".
    // "1,2,3" gives "12" and "3": removing commas from left to right uses up the 2 in the first
    // match, so the second comma has no digit before it. Combining marks stay with their letters,
    // as in the Hindi word.
    const struct {
        const char* text;
        QStringList words;
    } cases[] = {
        {"It\u2019s 5 P.M. and 50% done", {"it's", "5", "pm", "and", "50", "percent", "done"}},
        {"\u20b91,500 @ noon", {"rupees", "1500", "at", "noon"}},
        {"1,2,3", {"12", "3"}},
        {"1,000,000 a.m.", {"1000000", "am"}},
        {"3.5", {"3", "5"}},
        {"e-mail", {"e", "mail"}},
        {"Don't  visit example.com!", {"don't", "visit", "example", "dot", "com"}},
        {"Cafe\u0301 \u0928\u092e\u0938\u094d\u0924\u0947",
         {"cafe\u0301", "\u0928\u092e\u0938\u094d\u0924\u0947"}},
        {" ...\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Benchmark::normalize(QString::fromUtf8(c.text)), c.words) << c.text;
}

TEST(BenchmarkScoring, WordErrorsTable) {
    // Each pair is the word edits needed and the number of reference words. "a cat" against "the
    // cat sat" takes one substitution and one deletion, so 2 of 3. Extra words count too, so
    // errors can exceed the reference: 3 for the single word "hi". A reference without words has
    // no result, which is different from zero errors.
    const struct {
        const char* reference;
        const char* output;
        std::optional<std::pair<int, int>> edits;
    } cases[] = {
        {"the cat sat", "The cat sat.", std::pair{0, 3}},
        {"the cat sat", "the cat sat down", std::pair{1, 3}},
        {"the cat sat", "a cat", std::pair{2, 3}},
        {"one two three four", "", std::pair{4, 4}},
        {"hi", "well hi there friend", std::pair{3, 1}},
        {"", "anything", std::nullopt},
        {" ... !", "anything", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        const auto e = Benchmark::edits(QString::fromUtf8(c.reference), QString::fromUtf8(c.output));
        // Asserted, not just expected, because both optionals are dereferenced below.
        ASSERT_EQ(e.has_value(), c.edits.has_value());
        if (!e) continue;
        EXPECT_EQ(e->errors, c.edits->first);
        EXPECT_EQ(e->words, c.edits->second);
    }

    // An empty output misses every word: 4 errors in 4 words, a rate of 1.0.
    const Score empty = Benchmark::score(makeCase("a", "one two three four"), QString());
    EXPECT_EQ(empty.errors, 4);
    EXPECT_EQ(empty.wer, 1.0);
    // Punctuation alone normalises to no words, and leaving the rate unset avoids a division by
    // zero.
    const Score none = Benchmark::score(makeCase("b", "?!"), QStringLiteral("words"));
    EXPECT_FALSE(none.wer.has_value());
    EXPECT_FALSE(none.errors.has_value());
    EXPECT_EQ(none.referenceWords, 0);
}

TEST(BenchmarkScoring, FormattingChecksTable) {
    // The rules differ by kind. A required phrase is a plain substring, matched without regard to
    // case, and " cat " also matches at the very start. A forbidden phrase is trimmed and must not
    // touch an ASCII letter, so "umbrella" passes while "2um" and "café" fail. Endings are
    // compared after the output is trimmed, and a required ending is case-sensitive.
    const struct {
        const char* name;
        std::optional<QStringList> must;
        std::optional<QStringList> mustNot;
        std::optional<QString> endWith;
        std::optional<QString> notEndWith;
        const char* output;
        QStringList failed;
    } cases[] = {
        {"plain substring inside a word", QStringList{"cat"}, {}, {}, {}, "concatenate", {}},
        {"spaced entry at the start", QStringList{" cat "}, {}, {}, {}, "Cat videos", {}},
        {"missing phrase as written", QStringList{"Hello"}, {}, {}, {}, "bye", {"missing \u201cHello\u201d"}},
        {"not inside a longer word", {}, QStringList{"um"}, {}, {}, "umbrella", {}},
        {"next to punctuation", {}, QStringList{"um"}, {}, {}, "um, okay", {"contains \u201cum\u201d"}},
        {"next to a digit", {}, QStringList{"um"}, {}, {}, "2um", {"contains \u201cum\u201d"}},
        {"guard is ASCII only", {}, QStringList{"caf"}, {}, {}, "caf\u00e9", {"contains \u201ccaf\u201d"}},
        {"trimmed entry", {}, QStringList{" \tUm "}, {}, {}, "Um.", {"contains \u201cUm\u201d"}},
        {"signs are literal", {}, QStringList{"1+1", "a.b"}, {}, {}, "11 axb", {}},
        {"signs match as written", {}, QStringList{"1+1"}, {}, {}, "1+1=2", {"contains \u201c1+1\u201d"}},
        {"ending after a trimmed newline", {}, {}, QStringLiteral("."), {}, "Done.\n", {}},
        {"wrong ending", {}, {}, QStringLiteral("."), {}, "Done!", {"should end with \u201c.\u201d"}},
        {"ending is case-sensitive",
         {},
         {},
         QStringLiteral("Thanks."),
         {},
         "Many thanks.",
         {"should end with \u201cThanks.\u201d"}},
        {"forbidden ending",
         {},
         {},
         {},
         QStringLiteral("?"),
         "Really? ",
         {"shouldn't end with \u201c?\u201d"}},
        {"failures in check order",
         QStringList{"x"},
         QStringList{"y"},
         QStringLiteral("."),
         QStringLiteral("y"),
         "y",
         {"missing \u201cx\u201d", "contains \u201cy\u201d", "should end with \u201c.\u201d",
          "shouldn't end with \u201cy\u201d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference is empty to show that the checks work without one.
        Case input = makeCase("c", "");
        input.mustContain = c.must;
        input.mustNotContain = c.mustNot;
        input.mustEndWith = c.endWith;
        input.mustNotEndWith = c.notEndWith;
        const Score s = Benchmark::score(input, QString::fromUtf8(c.output));
        // Each list entry is one check and each ending is one more. The last row has four checks
        // and fails them all, so 0 pass.
        const int total =
            int(c.must.value_or(QStringList()).size() + c.mustNot.value_or(QStringList()).size()) +
            (c.endWith ? 1 : 0) + (c.notEndWith ? 1 : 0);
        EXPECT_EQ(s.failedChecks, c.failed);
        EXPECT_EQ(s.checksTotal, total);
        EXPECT_EQ(s.checksPassed, total - c.failed.size());
    }

    // Without rules the total is 0, not a full pass, so such a case adds nothing to the report's
    // tally of checks.
    const Score unchecked = Benchmark::score(makeCase("n", "x"), QStringLiteral("x"));
    EXPECT_EQ(unchecked.checksTotal, 0);
    EXPECT_EQ(unchecked.checksPassed, 0);
    EXPECT_TRUE(unchecked.failedChecks.isEmpty());
}

TEST(BenchmarkScoring, ScoreCategoryAndCorpus) {
    Case c = makeCase("greeting", "Hello there friend");
    // "hello" and the full stop are found and "bye" is not, so 2 of 3 pass. The output lacks only
    // "friend", so the rate is 1 error in 3 words.
    c.mustContain = QStringList{"hello", "bye"};
    c.mustEndWith = QStringLiteral(".");
    const Score s = Benchmark::score(c, QStringLiteral("Hello there."));
    EXPECT_EQ(s.id, QStringLiteral("greeting"));
    EXPECT_EQ(s.output, QStringLiteral("Hello there."));
    EXPECT_EQ(s.category, QStringLiteral("transcription"));
    EXPECT_EQ(s.checksPassed, 2);
    EXPECT_EQ(s.checksTotal, 3);
    EXPECT_EQ(s.errors, 1);
    EXPECT_EQ(s.referenceWords, 3);
    EXPECT_DOUBLE_EQ(*s.wer, 1.0 / 3);
    // Scoring sees only text, so the transcript, engine and timings stay unset until whoever ran
    // the case fills them in.
    EXPECT_FALSE(s.raw || s.engine || s.transcribeMs || s.polishMs || s.latencyMs);

    // A command wins over a target language, and its presence is what counts: even an empty one
    // makes the case a command. An empty `writeIn`, in contrast, leaves it a transcription.
    const struct {
        std::optional<QString> command;
        std::optional<QString> writeIn;
        const char* category;
    } categories[] = {
        {QString(), {}, "command"},       {QStringLiteral("reply"), QStringLiteral("Hindi"), "command"},
        {{}, QString(), "transcription"}, {{}, QStringLiteral("Hindi"), "translation"},
        {{}, {}, "transcription"},
    };
    for (const auto& k : categories) {
        Case x = makeCase("k", "");
        x.command = k.command;
        x.writeIn = k.writeIn;
        EXPECT_EQ(Benchmark::category(x), QString::fromLatin1(k.category));
    }

    auto scored = [](const char* category, std::optional<int> errors, int words) {
        Score out;
        out.category = QString::fromLatin1(category);
        out.errors = errors;
        out.referenceWords = words;
        // Guarded because a score without errors comes with 0 words here.
        if (errors) out.wer = double(*errors) / words;
        return out;
    };
    const QList<Score> scores{scored("transcription", 1, 10), scored("transcription", 3, 5),
                              scored("transcription", std::nullopt, 0), scored("translation", 1, 2),
                              scored("command", 0, 3)};
    const auto corpus = Benchmark::corpus(scores, QStringLiteral("transcription"));
    ASSERT_TRUE(corpus);
    // Errors and words are pooled first: (1 + 3) / (10 + 5) = 4/15, so long clips weigh more.
    EXPECT_DOUBLE_EQ(corpus->corpus, 4.0 / 15);
    // The plain average of the clips' own rates: (0.1 + 0.6) / 2 = 0.35. The unscored clip is left
    // out of both figures and of the count.
    EXPECT_DOUBLE_EQ(corpus->macro, 0.35);
    EXPECT_EQ(corpus->cases, 2);
    EXPECT_EQ(Benchmark::corpus(scores, QStringLiteral("translation"))->cases, 1);
    // A category without a scored clip has no rate at all, which the report can then show as a
    // dash and not as a perfect 0%.
    EXPECT_FALSE(
        Benchmark::corpus({scored("transcription", std::nullopt, 0)}, QStringLiteral("transcription")));
}

TEST(BenchmarkRecords, CaseFileDecoding) {
    // A null counts as absent and an unknown key is ignored, but an empty string is a value. An
    // empty reference is accepted too, as long as the key is there.
    const QList<Case> cases = Case::decodeList(R"([
        {"id":"a","reference":"Hi.","app":null,"extra":1,"command":"","speaks":["en"],"mustContain":["x"]},
        {"id":"b","reference":"","writeIn":"Hindi","vocab":["Kestrel"],"region":"india","mustEndWith":"."}])");
    ASSERT_EQ(cases.size(), 2);
    EXPECT_EQ(cases[0].id, QStringLiteral("a"));
    EXPECT_FALSE(cases[0].app.has_value());
    // An unset optional is unequal to any string, so this also proves that `command` is present.
    // `category` relies on that difference.
    EXPECT_EQ(cases[0].command, QString());
    EXPECT_EQ(cases[0].speaks, QStringList{"en"});
    EXPECT_EQ(cases[0].mustContain, QStringList{"x"});
    EXPECT_FALSE(cases[0].vocab.has_value());
    EXPECT_EQ(cases[1].writeIn, QStringLiteral("Hindi"));
    EXPECT_EQ(cases[1].vocab, QStringList{"Kestrel"});
    EXPECT_EQ(cases[1].region, QStringLiteral("india"));
    EXPECT_EQ(cases[1].mustEndWith, QStringLiteral("."));
    EXPECT_FALSE(cases[1].command.has_value());

    // In turn: not a list, no id, no reference, an id or field of the wrong type, a list with a
    // number in it, an element that is not an object, cut-off JSON and no text. One bad case
    // rejects the whole file.
    for (const char* bad : {R"({"id":"a","reference":""})", R"([{"reference":"x"}])", R"([{"id":"a"}])",
                            R"([{"id":5,"reference":"x"}])", R"([{"id":"a","reference":"x","vocab":"k"}])",
                            R"([{"id":"a","reference":"x","mustContain":[1]}])", R"([1])", "[{", ""})
        EXPECT_THROW(Case::decodeList(bad), std::runtime_error) << bad;
}

TEST(BenchmarkRecords, ResultsFileLeavesOutAbsentFieldsAndSortsKeys) {
    Score full;
    full.id = QStringLiteral("c1");
    full.output = QStringLiteral("Go to a/b \u2014 caf\u00e9 \"now\"");
    full.wer = 0.5;
    full.errors = 1;
    full.referenceWords = 2;
    full.category = QStringLiteral("transcription");
    full.raw = QStringLiteral("go to a/b");
    full.engine = QStringLiteral("whisper-test");
    full.transcribeMs = 120;
    // Zero but set, so it must still be written: a field is left out when absent, not when zero.
    full.polishMs = 0;
    full.checksPassed = 1;
    full.checksTotal = 2;
    full.failedChecks = {QStringLiteral("missing \u201cx\u201d")};
    full.latencyMs = 300;
    // Has no word error rate, transcript or stage times. The counts and the list of failed checks
    // are plain fields, so they are written even when zero or empty.
    Score bare;
    bare.id = QStringLiteral("c2");
    bare.output = QStringLiteral("Done.");
    bare.category = QStringLiteral("command");
    bare.latencyMs = 5;

    // The layout is compared byte for byte: sorted keys, a space on both sides of the colon,
    // escaped slashes, unescaped accents and a blank line inside an empty list.
    EXPECT_EQ(QString::fromUtf8(Benchmark::resultsJson({full, bare})), QStringLiteral(R"([
  {
    "category" : "transcription",
    "checksPassed" : 1,
    "checksTotal" : 2,
    "engine" : "whisper-test",
    "errors" : 1,
    "failedChecks" : [
      "missing “x”"
    ],
    "id" : "c1",
    "latencyMs" : 300,
    "output" : "Go to a\/b — café \"now\"",
    "polishMs" : 0,
    "raw" : "go to a\/b",
    "referenceWords" : 2,
    "transcribeMs" : 120,
    "wer" : 0.5
  },
  {
    "category" : "command",
    "checksPassed" : 0,
    "checksTotal" : 0,
    "failedChecks" : [

    ],
    "id" : "c2",
    "latencyMs" : 5,
    "output" : "Done.",
    "referenceWords" : 0
  }
])"));
    EXPECT_EQ(Benchmark::resultsJson({}), QByteArray("[\n\n]"));
}

TEST(BenchmarkReport, ComparisonFileLines) {
    // Only the first colon splits, so "Done: ship it" stays whole. A line without a colon is
    // skipped, a repeated id keeps its last value, and a comment may be indented. The line
    // separator U+2028 ends a line as well, so `c4` is an entry of its own, kept with empty text.
    const auto outputs = Benchmark::parseOutputs(QStringLiteral(
        "# other tool, 12 March\nc1: Hello there.\n\n  c2 :  Done: ship it  \r\nc3\nc1: Hi.\u2028c4:\n"
        "\t# c5: commented\n"));
    const QMap<QString, QString> expected{
        {QStringLiteral("c1"), QStringLiteral("Hi.")},
        {QStringLiteral("c2"), QStringLiteral("Done: ship it")},
        {QStringLiteral("c4"), QString()},
    };
    EXPECT_EQ(outputs, expected);
}

// Four cases of every kind, with this program's scores and another tool's for two of them.
struct ReportFixture {
    // The three lists run in parallel: the same index means the same case. An unset entry in
    // `theirs` is an output the other tool has not supplied.
    QList<Case> cases;
    QList<Score> ours;
    QList<std::optional<Score>> theirs;
    // A fixed moment, so the title can be predicted.
    QDateTime now{QDate(2026, 3, 12), QTime(9, 5)};

    ReportFixture() {
        Case c1 = makeCase("c1", "Hello there.");
        c1.mustContain = QStringList{"hello"};
        c1.mustEndWith = QStringLiteral(".");
        Case c2 = makeCase("c2", "");
        c2.command = QStringLiteral("make it formal");
        c2.mustContain = QStringList{"regards"};
        Case c3 = makeCase("c3", "namaste dost");
        c3.writeIn = QStringLiteral("Hindi");
        Case c4 = makeCase("c4", "one two three four five");
        c4.mustContain = QStringList{"six"};
        cases = {c1, c2, c3, c4};
        // Adds the timings that `score` leaves unset. It takes the score by value, so the scored
        // original is not touched.
        auto timed = [](Score s, qint64 latency, std::optional<qint64> transcribe,
                        std::optional<qint64> polish) {
            s.latencyMs = latency;
            s.transcribeMs = transcribe;
            s.polishMs = polish;
            return s;
        };
        // One word is wrong out of two in `c3` and one is missing out of five in `c4`, giving 50%
        // and 20%. The command `c2` has a total time but no stage times.
        ours = {timed(Benchmark::score(c1, QStringLiteral("Hello there.")), 300, 100, 50),
                timed(Benchmark::score(c2, QStringLiteral("Kind regards")), 100, {}, {}),
                timed(Benchmark::score(c3, QStringLiteral("namaste mitra")), 400, 200, 70),
                timed(Benchmark::score(c4, QStringLiteral("one two three four")), 200, 300, 60)};
        // The last output has one wrong word, "tree", and one extra, "six": 2 errors in 5 words,
        // or 40%. The extra word is also what passes the check.
        theirs = {Benchmark::score(c1, QStringLiteral("hello there")), std::nullopt, std::nullopt,
                  Benchmark::score(c4, QStringLiteral("one two tree four five six"))};
    }
    QString title() const {
        return QStringLiteral("# Dictation benchmark \u2014 ") + Knowledge::abbreviatedDateTime(now);
    }
};

TEST(BenchmarkReport, ReportWithAComparison) {
    const ReportFixture f;
    // The scores cover only `c1` and `c4`, which both tools have: 1 error in 7 words is 14%
    // against 2 in 7, 29%, while the per-clip averages are 10% and 20%. Latency and stage medians
    // use all of this program's cases, so transcribe is the middle of 100, 200 and 300. The
    // translation is kept out of the main rate.
    EXPECT_EQ(Benchmark::markdown(f.cases, f.ours, f.theirs, QStringLiteral("wispr"), f.now),
              f.title() + QStringLiteral(R"(

| | Talvoren | wispr |
|---|---|---|
| Cases compared | 2 | 2 |
| Formatting checks passed | 2/3 | 2/3 |
| Word error rate (transcription clips with a reference) | 14% corpus · 10% per-clip avg · 2 clips | 29% corpus · 20% per-clip avg · 2 clips |
| Median latency (release → final text) | 300 ms | n/a |

Stages (median): transcribe 200 ms · polish 60 ms

Translation clips (1) are scored apart: WER against one reference wording, 50% corpus. Many translations are right, so read this as a rough guide only.

Clips without a reference (1) are checked by their must-contain rules only and never count toward WER.

## Per case

**c1** — reference: Hello there.
- Talvoren (2/2, WER 0%): Hello there.
- wispr (1/2, WER 0%): hello there ⚠︎ should end with “.”

**c2** — reference: 
- Talvoren (1/1, WER n/a): Kind regards
- wispr: _not filled in yet_

**c3** — reference: namaste dost
- Talvoren (0/0, WER 50%): namaste mitra
- wispr: _not filled in yet_

**c4** — reference: one two three four five
- Talvoren (0/1, WER 20%): one two three four ⚠︎ missing “six”
- wispr (1/1, WER 40%): one two tree four five six

)"));
}

TEST(BenchmarkReport, TableWithoutOrWithAnEmptyComparison) {
    const ReportFixture f;
    const QStringList alone =
        Benchmark::markdown(f.cases, f.ours, std::nullopt, QString(), f.now).split('\n');
    // Without a comparison every case counts, so the checks become 3 of 4. The error rate stays as
    // it was, since `c2` has no reference and `c3` is a translation.
    EXPECT_EQ(alone.mid(0, 8),
              (QStringList{
                  f.title(),
                  "",
                  "| | Talvoren |",
                  "|---|---|",
                  "| Cases compared | 4 |",
                  "| Formatting checks passed | 3/4 |",
                  "| Word error rate (transcription clips with a reference) | 14% corpus · 10% "
                  "per-clip avg · 2 clips |",
                  "| Median latency (release → final text) | 300 ms |",
              }));
    EXPECT_FALSE(alone.contains("- wispr: _not filled in yet_"));

    // A list of unset entries is not the same as no list: the second column appears, but no case
    // can be compared.
    const QList<std::optional<Score>> blank(f.cases.size());
    const QStringList empty =
        Benchmark::markdown(f.cases, f.ours, blank, QStringLiteral("other"), f.now).split('\n');
    // Totals over no cases show a dash, not 0/0 or 0%. The latency remains because it does not
    // depend on the comparison.
    EXPECT_EQ(empty.mid(2, 6), (QStringList{
                                   "| | Talvoren | other |",
                                   "|---|---|---|",
                                   "| Cases compared | 0 | 0 |",
                                   "| Formatting checks passed | – | – |",
                                   "| Word error rate (transcription clips with a reference) | – | – |",
                                   "| Median latency (release → final text) | 300 ms | n/a |",
                               }));
    EXPECT_EQ(empty.count("- other: _not filled in yet_"), 4);

    // Nothing at all: no latency reads 0 ms in the table and "–" in the stages line.
    EXPECT_EQ(Benchmark::markdown({}, {}, std::nullopt, QString(), f.now), f.title() + QStringLiteral(R"(

| | Talvoren |
|---|---|
| Cases compared | 0 |
| Formatting checks passed | – |
| Word error rate (transcription clips with a reference) | – |
| Median latency (release → final text) | 0 ms |

Stages (median): transcribe – · polish –

Clips without a reference (0) are checked by their must-contain rules only and never count toward WER.

## Per case

)"));
}

TEST(BenchmarkReport, MedianTakesTheUpperMiddle) {
    // After sorting, the item at half the count is taken with no averaging: 100, 200, 300, 400
    // gives 300, not 250. The lists are unsorted on purpose, since the first one's middle item is
    // 400 as given.
    const struct {
        QList<qint64> latencies;
        const char* cell;
    } medians[] = {{{300, 100, 400, 200}, "300 ms"}, {{300, 100, 200}, "200 ms"}, {{7}, "7 ms"}};
    for (const auto& c : medians) {
        QList<Case> cases;
        QList<Score> scores;
        for (qsizetype i = 0; i < c.latencies.size(); ++i) {
            cases << makeCase(QString::number(i), "");
            scores << Benchmark::score(cases.last(), QString());
            // Scoring leaves the latency unset, so it is filled in here to give the median
            // something to work on.
            scores.last().latencyMs = c.latencies[i];
        }
        const QStringList lines = Benchmark::markdown(cases, scores, std::nullopt, QString()).split('\n');
        // The latency row is the eighth line, after the title, a blank line, two heading lines and
        // three other rows. A row added above it would move this index.
        EXPECT_EQ(lines[7],
                  QStringLiteral("| Median latency (release \u2192 final text) | %1 |").arg(c.cell));
    }
}

} // namespace
} // namespace talvoren

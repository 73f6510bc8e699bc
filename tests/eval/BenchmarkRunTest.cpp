/*
 * Runs the whole benchmark against a fake provider and a temporary corpus folder, then checks what
 * it leaves behind: the report, the results file, the printed lines, the requests sent and the
 * user's settings. The fixture gives the settings unusual values first, because a run changes them
 * for its cases and must put them back even when it throws. Each test writes its own `cases.json`,
 * calls `Benchmark::run` and reads the files afterwards. `env`, `printed` and `pauses` carry the
 * run's inputs and side effects between the fixture and the tests.
 */
#include "eval/Benchmark.h"

#include "EvalFixture.h"
#include "speech/AudioRecorder.h"
#include "support/QtPrinters.h"
#include "support/TestAudio.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using Response = FakeHttpServer::Response;

const QString heard = QStringLiteral("hello team the build is ready");
const QString polished = QStringLiteral("Hello team, the build is ready.");
const QString formal = QStringLiteral("Kind regards, Sam");

// A corpus folder with one recorded clip, and a provider that hears it and cleans it up.
class BenchmarkRunTest : public testing::EvalFixture {
protected:
    QDir dir{folder.path()};

    BenchmarkRunTest() {
        // The mode goes into the store before the settings object is built over it, so it is in
        // place from the start.
        standard.setValue(QStringLiteral("cleanupMode"), QStringLiteral("api"));
        settings = std::make_unique<AppSettings>(standard, scratch, secrets,
                                                 LocaleInfo{QStringLiteral("US"), {QStringLiteral("en-US")}});
        // These values differ from what the cases ask for (India, English, Hindi), so a setting
        // that was not put back shows up in `expectSettingsBack`.
        settings->setOutputLanguage(QStringLiteral("French"));
        settings->setRegionalFormat(RegionalFormat::uk);
        settings->setSpokenLanguages({QStringLiteral("de")});
        settings->setLanguage(QStringLiteral("de"));
        settings->setIndicSpeech(true);

        dir.mkdir(QStringLiteral("audio"));
        // Static, so the speech is synthesised and encoded once per process and not again for each
        // test.
        static const QByteArray clip = AudioRecorder::m4a(
            testing::spoken(QStringLiteral("Hello team, the build is ready."), QStringLiteral("en-us"), 50));
        write(QStringLiteral("audio/greeting.m4a"), clip);
        // A clip under a command case's id is never read.
        write(QStringLiteral("audio/reply.m4a"), clip);
        server.reply("POST", QStringLiteral("/audio/transcriptions"),
                     Response::json(QJsonObject{{QStringLiteral("text"), heard},
                                                {QStringLiteral("language"), QStringLiteral("english")}}));
        // The answer depends on the prompt: one holding the command's words gets the formal text,
        // and other chat requests get the polished one. The output of a case therefore shows which
        // kind of request was made for it.
        server.setHandler([](const FakeHttpServer::Request& request) {
            if (request.path != QStringLiteral("/chat/completions")) return Response::text("no", 404);
            return chatAnswer(prompt(request).contains(QStringLiteral("make it formal")) ? formal : polished);
        });
    }

    // Returns void because `ASSERT_TRUE` needs that. A failure leaves only this helper, and the
    // calling test goes on.
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString read(const QString& name) const {
        QFile file(dir.filePath(name));
        // A file that can't be opened reads as empty text, so a missing report fails the
        // comparison that follows and not the read.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // A missing or malformed file gives an empty array, which is why the main test asserts the
    // size before it indexes.
    QJsonArray results() const {
        return QJsonDocument::fromJson(read(QStringLiteral("results-talvoren.json")).toUtf8()).array();
    }
    void expectSettingsBack() const {
        EXPECT_EQ(settings->outputLanguage(), QStringLiteral("French"));
        EXPECT_EQ(settings->regionalFormat(), RegionalFormat::uk);
        EXPECT_EQ(settings->spokenLanguages(), QStringList{QStringLiteral("de")});
        EXPECT_EQ(settings->language(), QStringLiteral("de"));
        EXPECT_TRUE(settings->indicSpeech());
    }
    // Filters the recorded requests by path, so an empty list proves that no clean-up or command
    // was sent.
    QStringList chatPrompts() const {
        QStringList out;
        for (const auto& r : server.requests())
            if (r.path == QStringLiteral("/chat/completions")) out << prompt(r);
        return out;
    }

    // One case of each outcome: a clip that is transcribed and polished, a command that works on a
    // selection, and a case with neither clip nor command, which fails. The last also names a
    // region that does not exist.
    static constexpr const char* cases = R"([
      {"id":"greeting","speak":"Hello team, the build is ready.","reference":"Hello team, the build is ready.",
       "voice":"en-us","vocab":["Kestrel"],"app":"com.tinyspeck.slackmacgap","region":"india","speaks":["en"],
       "mustContain":["build"],"mustEndWith":"."},
      {"id":"reply","reference":"","command":"make it formal","selection":"thanks","mustContain":["regards"],
       "writeIn":"Hindi"},
      {"id":"missing","reference":"something here","region":"mars"}
    ])";
};

// "N ms" for every figure of milliseconds, and the title without its moment.
QString steady(QString text) {
    // The patterns are static so that they are built once. Timings and the title's date differ
    // from run to run, and the rest of the report can then be compared word for word.
    static const QRegularExpression ms(QStringLiteral("\\d+ ms"));
    static const QRegularExpression title(QStringLiteral("^# Dictation benchmark \u2014 .*$"),
                                          QRegularExpression::MultilineOption);
    return text.replace(ms, QStringLiteral("N ms"))
        .replace(title, QStringLiteral("# Dictation benchmark \u2014 T"));
}

TEST_F(BenchmarkRunTest, RunsEveryCaseThroughThePipelineAndWritesTheReport) {
    write(QStringLiteral("cases.json"), cases);
    // Covers four kinds of line: a comment, a filled-in answer, an id left blank and an id that no
    // case has. Only `greeting` can be compared, hence "1 of 3" below.
    write(QStringLiteral("other.txt"),
          "# pasted\ngreeting: hello team the build is ready\nreply:\nnobody: x\n");
    QList<RegionalFormat> formats;
    // Records each change of format as it happens, since after the run only the restored value can
    // be seen.
    QObject::connect(settings.get(), &AppSettings::regionalFormatChanged,
                     [&] { formats << settings->regionalFormat(); });

    Benchmark::run(folder.path(), dir.filePath(QStringLiteral("other.txt")), *settings, environment());

    const QString reportPath = dir.filePath(QStringLiteral("REPORT.md"));
    const QString report = read(QStringLiteral("REPORT.md"));
    // Both outputs score 0% because case and punctuation don't count as word errors. The missing
    // full stop costs the other tool one of its two checks instead. `reply` has no reference, so
    // its rate is n/a and it is the one clip counted as lacking a reference.
    const QString expectedReport = QStringLiteral(R"(# Dictation benchmark — T

| | Talvoren | other |
|---|---|---|
| Cases compared | 1 | 1 |
| Formatting checks passed | 2/2 | 1/2 |
| Word error rate (transcription clips with a reference) | 0% corpus · 0% per-clip avg · 1 clips | 0% corpus · 0% per-clip avg · 1 clips |
| Median latency (release → final text) | N ms | n/a |

Stages (median): transcribe N ms · polish N ms

Clips without a reference (1) are checked by their must-contain rules only and never count toward WER.

## Per case

**greeting** — reference: Hello team, the build is ready.
- Talvoren (2/2, WER 0%): Hello team, the build is ready.
- other (1/2, WER 0%): hello team the build is ready ⚠︎ should end with “.”

**reply** — reference: 
- Talvoren (1/1, WER n/a): Kind regards, Sam
- other: _not filled in yet_

)");
    const QString steadyReport = steady(report);
    ASSERT_TRUE(steadyReport.startsWith(expectedReport)) << report.toStdString();
    // The failed case is checked apart from the fixed text because its error message and word
    // error rate are not pinned here. Its three lines end in a blank one, and splitting at the
    // line breaks gives five parts.
    const QStringList missingBlock = steadyReport.mid(expectedReport.size()).split('\n');
    ASSERT_EQ(missingBlock.size(), 5) << report.toStdString();
    EXPECT_EQ(missingBlock[0], QStringLiteral("**missing** \u2014 reference: something here"));
    EXPECT_TRUE(missingBlock[1].startsWith(QStringLiteral("- Talvoren (0/0, WER ")))
        << missingBlock[1].toStdString();
    EXPECT_TRUE(missingBlock[1].contains(QStringLiteral("): \u26a0\ufe0e ")))
        << missingBlock[1].toStdString();
    EXPECT_EQ(missingBlock[2], QStringLiteral("- other: _not filled in yet_"));

    ASSERT_GE(printed.size(), 7);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^  greeting: 2/2 checks, WER 0%, \\d+ ms$"))
                    .match(printed[0])
                    .hasMatch())
        << printed[0].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^  reply: 1/1 checks, WER n/a, \\d+ ms$"))
                    .match(printed[1])
                    .hasMatch())
        << printed[1].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^  missing: 0/0 checks, WER \\d+%, \\d+ ms$"))
                    .match(printed[2])
                    .hasMatch())
        << printed[2].toStdString();
    // The note comes after the three progress lines and before the report, set off by empty lines.
    EXPECT_EQ(printed.mid(3, 4),
              (QStringList{"", "Note: comparing 1 of 3 cases (the rest of other.txt is blank).", "", ""}));
    // The printed report must equal the saved file with its real timings, so this uses `report`
    // and not the steadied copy.
    EXPECT_EQ(printed.mid(7).join('\n'), report + QStringLiteral("\nSaved ") + reportPath);
    // Three cases give two pauses, and the single case of the next test gives none.
    EXPECT_EQ(pauses, (QList<double>{1.5, 1.5}));

    const QJsonArray scores = results();
    ASSERT_EQ(scores.size(), 3);
    const QJsonObject greeting = scores[0].toObject();
    EXPECT_EQ(greeting.value("output").toString(), polished);
    EXPECT_EQ(greeting.value("raw").toString(), heard);
    EXPECT_EQ(greeting.value("engine").toString(), QStringLiteral("whisper-test"));
    EXPECT_EQ(greeting.value("category").toString(), QStringLiteral("transcription"));
    // `isDouble` is true for any JSON number and false for an absent key, so this checks presence
    // without pinning the timings.
    for (const char* key : {"transcribeMs", "polishMs", "latencyMs", "wer", "errors"})
        EXPECT_TRUE(greeting.value(QLatin1String(key)).isDouble()) << key;
    const QJsonObject reply = scores[1].toObject();
    EXPECT_EQ(reply.value("output").toString(), formal);
    EXPECT_EQ(reply.value("category").toString(), QStringLiteral("command"));
    // `keys()` is sorted, so the list is exact: a command has no `raw`, `engine`, stage times,
    // `wer` or `errors`, though its total latency is kept.
    EXPECT_EQ(QStringList(reply.keys()),
              (QStringList{"category", "checksPassed", "checksTotal", "failedChecks", "id", "latencyMs",
                           "output", "referenceWords"}));
    const QJsonObject missing = scores[2].toObject();
    // A failed case still gets a record, with the marked error text as its output. Fields that
    // only a transcription could supply are left out.
    EXPECT_TRUE(missing.value("output").toString().startsWith(QStringLiteral("\u26a0\ufe0e ")));
    EXPECT_FALSE(missing.contains("raw") || missing.contains("engine") || missing.contains("transcribeMs"));
    EXPECT_TRUE(missing.value("latencyMs").isDouble());

    // One clip heard (the command's clip is never read), with the case's vocabulary; the command
    // carried its selection.
    qsizetype uploads = 0;
    for (const auto& r : server.requests())
        if (r.path == QStringLiteral("/audio/transcriptions")) {
            ++uploads;
            EXPECT_TRUE(r.part(QStringLiteral("prompt"))->text().contains(QStringLiteral("Kestrel")));
        }
    EXPECT_EQ(uploads, 1);
    const QStringList prompts = chatPrompts();
    EXPECT_TRUE(std::any_of(prompts.begin(), prompts.end(),
                            [](const QString& p) { return p.contains(QStringLiteral("thanks")); }));
    // Each case's own regional format, the last one unrecognised, then the user's again.
    EXPECT_EQ(formats,
              (QList<RegionalFormat>{RegionalFormat::india, RegionalFormat::none, RegionalFormat::uk}));
    expectSettingsBack();
}

TEST_F(BenchmarkRunTest, RawModeSkipsCleanUpAndTheIndianSwitchFollowsTheEnvironment) {
    // The reference matches the raw transcript word for word, and the case sets no region or
    // languages of its own.
    write(QStringLiteral("cases.json"), R"([{"id":"greeting","reference":"hello team the build is ready"}])");
    env["TALVOREN_BENCH_RAW"] = QStringLiteral("1");
    // "yes" does not turn the switch on. The user has it on, so the run turns it off and then on
    // again, which gives the false, true recorded below.
    env["TALVOREN_INDIC"] = QStringLiteral("yes");
    QList<bool> indic;
    QObject::connect(settings.get(), &AppSettings::indicSpeechChanged,
                     [&] { indic << settings->indicSpeech(); });

    Benchmark::run(folder.path(), std::nullopt, *settings, environment());

    const QJsonObject score = results()[0].toObject();
    EXPECT_EQ(score.value("output").toString(), heard);
    EXPECT_EQ(score.value("raw").toString(), heard);
    // The polish time is still present in raw mode, but close to zero because no request is made.
    // An absent key would read as 0 here too.
    EXPECT_LE(score.value("polishMs").toInteger(), 1);
    EXPECT_TRUE(chatPrompts().isEmpty());
    EXPECT_TRUE(pauses.isEmpty());
    EXPECT_EQ(indic, (QList<bool>{false, true}));
    expectSettingsBack();
    // Without a comparison the table has one column and every case is compared.
    EXPECT_TRUE(read(QStringLiteral("REPORT.md"))
                    .contains(QStringLiteral("\n| | Talvoren |\n|---|---|\n| Cases compared | 1 |\n")));
}

TEST_F(BenchmarkRunTest, EmptyCorpusWithAComparisonFileThatHasNoOutputs) {
    write(QStringLiteral("cases.json"), "[]");
    // An id with nothing after the colon counts as no output, so the file is readable but has
    // nothing to compare.
    write(QStringLiteral("blank.v2.txt"), "a:\n");
    Benchmark::run(folder.path(), dir.filePath(QStringLiteral("blank.v2.txt")), *settings, environment());
    ASSERT_GE(printed.size(), 4);
    // With no cases there are no progress lines, so the warning's opening empty line is the first
    // thing printed.
    EXPECT_EQ(printed.mid(0, 4),
              (QStringList{
                  "",
                  "\u26a0\ufe0e blank.v2.txt has no outputs yet. Paste the other app's result after each id, "
                  "then run again.",
                  "", ""}));
    // Only the last suffix is dropped for the column heading: `blank.v2.txt` becomes `blank.v2`.
    EXPECT_TRUE(read(QStringLiteral("REPORT.md")).contains(QStringLiteral("| | Talvoren | blank.v2 |\n")));
    EXPECT_EQ(read(QStringLiteral("results-talvoren.json")), QStringLiteral("[\n\n]"));
    EXPECT_EQ(printed.last(), QStringLiteral("Saved ") + dir.filePath(QStringLiteral("REPORT.md")));
    expectSettingsBack();
}

TEST_F(BenchmarkRunTest, FailuresBeforeAndAfterTheCases) {
    // No case file, or one that does not decode: nothing changes, nothing is written or printed.
    const int writesBefore = standard.totalWrites();
    EXPECT_THROW(Benchmark::run(folder.path(), std::nullopt, *settings, environment()), std::runtime_error);
    // This case has an id but no reference, and both are required.
    write(QStringLiteral("cases.json"), R"([{"id":"a"}])");
    EXPECT_THROW(Benchmark::run(folder.path(), std::nullopt, *settings, environment()), std::runtime_error);
    EXPECT_EQ(standard.totalWrites(), writesBefore);
    EXPECT_TRUE(printed.isEmpty());

    // An unreadable comparison file ends the run after the cases, with the settings back and
    // neither file written.
    write(QStringLiteral("cases.json"), R"([{"id":"greeting","reference":"hi","region":"us"}])");
    EXPECT_THROW(
        Benchmark::run(folder.path(), dir.filePath(QStringLiteral("absent.txt")), *settings, environment()),
        std::runtime_error);
    // The single progress line shows that the case had already run when the comparison file was
    // opened. A wrong path therefore costs a full run before it is reported.
    EXPECT_EQ(printed.size(), 1);
    EXPECT_FALSE(dir.exists(QStringLiteral("REPORT.md")));
    EXPECT_FALSE(dir.exists(QStringLiteral("results-talvoren.json")));
    expectSettingsBack();
    // The settings went back through their setters, so they are stored again.
    EXPECT_EQ(standard.value(QStringLiteral("regionalFormat")).toString(), QStringLiteral("uk"));
}

} // namespace
} // namespace talvoren

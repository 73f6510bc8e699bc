// The files a developer hands the command line: the evaluations' case files, a --polish-batch
// file of one case a line, and a --conversation file read as the text on screen.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "cli/CLI.h"
#include "cli/Commands.h"
#include "dictation/Pipeline.h"
#include "eval/Benchmark.h"
#include "eval/CommitmentsEval.h"
#include "eval/GrammarEval.h"
#include "platform/linux/IniPreferences.h"
#include "settings/AppSettings.h"

#include <QStringDecoder>

using namespace talvoren;

// The first byte picks the evaluation whose cases the rest holds.
TALVOREN_FUZZ_TARGET(eval_cases) {
    if (size < 1) return 0;
    const QByteArray json = fuzz::bytes(data + 1, size - 1);
    try {
        switch (data[0] % 3) {
        case 0:
            (void)Benchmark::Case::decodeList(json);
            break;
        case 1:
            for (const GrammarEval::Case& c : GrammarEval::Case::decodeList(json))
                (void)GrammarEval::check(c, c.raw);
            break;
        default:
            for (const CommitmentsEval::Scenario& scenario : CommitmentsEval::File::decode(json).scenarios) {
                const QList<Meeting> meetings = CommitmentsEval::meetings(scenario);
                const QList<Commitments::Item> items = Commitments::parse(meetings);
                (void)CommitmentsEval::score(items, items, scenario.expect);
            }
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}

// The whole command, over settings of its own: each line read, polished and printed.
TALVOREN_FUZZ_TARGET(polish_batch) {
    const QString folder = fuzz::freshFolder();
    const QString path = folder + QStringLiteral("/cases.jsonl");
    fuzz::plant(path, fuzz::bytes(data, size));
    IniPreferences standard(folder + QStringLiteral("/Talvoren.conf"));
    IniPreferences scratch(folder + QStringLiteral("/test-run.conf"));
    fuzz::MemorySecrets secrets;
    AppSettings settings(standard, scratch, secrets, {QStringLiteral("US"), {QStringLiteral("en-US")}});
    CLI::Environment environment;
    environment.variable = [](const char*) { return std::optional<QString>(); };
    environment.print = [](const QString&) {};
    environment.sleep = [](double) {};
    CLI::Run run{{QStringLiteral("--polish-batch"), path}, settings, {}, environment};
    try {
        CLI::polishBatchCommand(run, path);
    } catch (const std::exception&) {
    }
    return 0;
}

// The conversation file as the instruction command reads it (UTF-8 or nothing), and the request
// it makes of the model.
TALVOREN_FUZZ_TARGET(cli_conversation) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString conversation = decoder(fuzz::bytes(data, size));
    if (decoder.hasError()) return 0;
    FocusContext context;
    context.appName = QStringLiteral("Slack");
    context.conversation = conversation;
    Pipeline::Settings settings;
    settings.dictionary = {QStringLiteral("Talvoren")};
    (void)Pipeline::commandRequest(QStringLiteral("say I'll be there at five"), std::nullopt, context,
                                   settings);
    return 0;
}

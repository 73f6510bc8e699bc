#include "cli/Commands.h"

#include "knowledge/Knowledge.h"
#include "meetings/MeetingStore.h"
#include "settings/AppSettings.h"
#include "speech/Tavily.h"

#include <cstdio>
#include <stdexcept>

namespace talvoren::CLI {

namespace {

// The meetings the knowledge commands work on: every stored meeting, newest first.
QList<Meeting> meetingSet(const Run& run) {
    if (run.has(QStringLiteral("--demo")))
        throw std::runtime_error(
            "--demo is not available in this build: the sample meetings are not part of it");
    return MeetingStore::shared().meetings();
}

QString sourceLabels(const QList<Meeting>& meetings) {
    QStringList labels;
    for (const Meeting& meeting : meetings)
        labels << Knowledge::label(meeting);
    return listLiteral(labels);
}

void writeRaw(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

void researchCommand(Run& run, const QString& query) {
    const auto start = Clock::now();
    const Tavily::Response response = awaitResult<Tavily::Response>([&] { return Tavily::search(query, 5); });
    run.print(QStringLiteral("tavily [") + ms(start) + QStringLiteral("]: ") +
              response.answer.value_or(QStringLiteral("(no summary)")));
    int n = 0;
    for (const Tavily::Result& result : response.results)
        run.print(QStringLiteral("  [%1] ").arg(++n) + result.title + QStringLiteral(" \u2014 ") +
                  result.url);
}

void askMeetingsCommand(Run& run, const QString& question) {
    const auto start = Clock::now();
    const QList<Meeting> meetings = meetingSet(run);
    Knowledge::Asking asking;
    // The settings are read here, on the main thread, with the run's overrides in place.
    const Assistant::Choice choice = Assistant::Choice::from(run.settings);
    asking.choose = [choice] { return choice; };

    if (!run.has(QStringLiteral("--stream"))) {
        const Knowledge::Answer answer =
            awaitResult<Knowledge::Answer>([&] { return Knowledge::ask(question, meetings, asking); });
        run.print(QStringLiteral("answer [") + ms(start) + QStringLiteral("]:\n") + answer.text +
                  QStringLiteral("\nsources: ") + sourceLabels(answer.sources));
        return;
    }
    qsizetype printed = 0;
    const auto onPartial = [&printed](const QString& text) {
        if (text.size() <= printed) return;
        writeRaw(text.mid(printed));
        printed = text.size();
    };
    const Knowledge::Answer answer = awaitResult<Knowledge::Answer>(
        [&] { return Knowledge::converse({}, question, meetings, onPartial, asking); });
    // An answer that came in one piece (no streaming, or nothing to stream) is shown whole.
    if (printed == 0) writeRaw(answer.text);
    run.print(QStringLiteral("\n[") + ms(start) + QStringLiteral("] by ") +
              answer.model.value_or(QStringLiteral("-")) + QStringLiteral(" \u00b7 sources: ") +
              sourceLabels(answer.sources));
}

} // namespace talvoren::CLI

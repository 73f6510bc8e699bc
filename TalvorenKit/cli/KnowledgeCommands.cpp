/*
 * Answers questions, organizes commitments and proposes next steps from meetings, and also handles
 * web research, ask-mode routing and the sample meetings. Commands that work on a set of meetings
 * get it from one helper, so --demo acts alike on them. Slow work goes through awaitResult, with
 * the assistant choice, where one is needed, read from the run's settings beforehand. What comes
 * back is then printed through the run, apart from streamed answer text, which is written straight
 * to standard output.
 */
#include "cli/Commands.h"

#include "commitments/AgentInbox.h"
#include "commitments/Ask.h"
#include "commitments/CommitmentAgent.h"
#include "commitments/Commitments.h"
#include "home/DemoMeetings.h"
#include "knowledge/Knowledge.h"
#include "meetings/MeetingNotes.h"
#include "meetings/MeetingStore.h"
#include "settings/AppSettings.h"
#include "settings/DateStyle.h"
#include "speech/Tavily.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace talvoren::CLI {

namespace {

// The meetings the knowledge commands work on: the four samples dated from now (not stored)
// with "--demo", else every stored meeting, newest first.
QList<Meeting> meetingSet(const Run& run) {
    if (run.has(QStringLiteral("--demo"))) return DemoMeetings::all(QDateTime::currentDateTime());
    return MeetingStore::shared().meetings();
}

// The date is moved to UTC first, which is what makes the fixed "+0000" true: 09:30 at two hours
// ahead of UTC prints as 07:30:00 +0000.
QString dateForm(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString sourceLabels(const QList<Meeting>& meetings) {
    QStringList labels;
    for (const Meeting& meeting : meetings)
        labels << Knowledge::label(meeting);
    return listLiteral(labels);
}

// Adds no line break, so pieces join up on one line, and flushes so that each piece shows at once
// instead of waiting in the buffer.
void writeRaw(const QString& text) {
    const QByteArray bytes = printable(text).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// The local day is used: 23:30 UTC already shows the next day's date two hours east.
QString shortDate(const QDateTime& date) {
    return DateStyle::abbreviated(date.toLocalTime().date());
}

// The commitment a query names: its exact id, else the first whose task holds every word.
std::optional<Commitments::Item> pick(const QList<Commitments::Item>& items, const QString& query) {
    // Ids are tried over the whole list first, so an exact id wins over an earlier item whose task
    // merely holds the words.
    for (const Commitments::Item& item : items)
        if (item.id == query) return item;
    const QStringList words = query.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const Commitments::Item& item : items) {
        const QString task = item.task.toLower();
        // Words match in any order and inside longer words: "deck send" finds "Send the deck". A
        // blank query that is no item's id leaves no words, all_of is then true, and the first
        // item is picked.
        if (std::all_of(words.begin(), words.end(), [&](const QString& word) { return task.contains(word); }))
            return item;
    }
    return std::nullopt;
}

} // namespace

QString intentDescription(const Ask::Intent& intent) {
    using Kind = Ask::Intent::Kind;
    // Keeps an absent text apart from an empty one: only the absent one prints as nil.
    const auto optionalText = [](const std::optional<QString>& text) {
        return text ? QStringLiteral("Optional(") + quoted(*text) + QLatin1Char(')') : QStringLiteral("nil");
    };
    switch (intent.kind) {
    case Kind::answer:
        return QStringLiteral("answer(") + quoted(intent.text) + QLatin1Char(')');
    case Kind::open:
        return QStringLiteral("open(") + quoted(intent.text) + QLatin1Char(')');
    case Kind::search:
        return QStringLiteral("search(") + quoted(intent.text) + QLatin1Char(')');
    case Kind::reminder:
        return QStringLiteral("reminder(title: ") + quoted(intent.text) + QStringLiteral(", due: ") +
               (intent.due ? QStringLiteral("Optional(") + dateForm(*intent.due) + QLatin1Char(')')
                           : QStringLiteral("nil")) +
               QLatin1Char(')');
    case Kind::event:
        return QStringLiteral("event(title: ") + quoted(intent.text) + QStringLiteral(", start: ") +
               dateForm(intent.start) + QStringLiteral(", end: ") + dateForm(intent.end) +
               QStringLiteral(", location: ") + optionalText(intent.location) + QLatin1Char(')');
    case Kind::email:
        return QStringLiteral("email(to: ") + quoted(intent.to) + QStringLiteral(", subject: ") +
               quoted(intent.subject) + QStringLiteral(", body: ") + quoted(intent.body) + QLatin1Char(')');
    }
    // Reached only when kind holds none of the listed values. The switch has no default, so a
    // compiler can warn when a new Kind lacks a case.
    return {};
}

void askCommand(Run& run, const QString& question) {
    // An empty text field in a window of the given title; nothing is read from the desktop.
    FocusContext snapshot;
    snapshot.windowTitle = run.value(QStringLiteral("--window")).value_or(QString());
    const QString selection = run.value(QStringLiteral("--selection")).value_or(QString());
    // The settings are read here, on the main thread, with the run's overrides in place.
    const Assistant::Choice choice = Assistant::Choice::from(run.settings);
    const auto start = Clock::now();
    // The inner lambda holds its own copy of the choice, so route can ask for it without going
    // back to run.settings.
    const Ask::Intent intent = awaitResult<Ask::Intent>(
        [&] { return Ask::route(question, selection, snapshot, [choice] { return choice; }); });
    run.print(QStringLiteral("ask [") + ms(start) + QStringLiteral("]: ") + intentDescription(intent));
}

// The returned writer carries its own copy of the meeting settings read here, so it can be called
// after this function has returned.
DemoMeetings::NotesWriter demoNotesWriter(const AppSettings& appSettings) {
    const MeetingSettings settings = MeetingSettings::from(appSettings);
    // A meeting whose notes cannot be written keeps its own, silently.
    return [settings](const QString& transcript) -> std::optional<DemoMeetings::WrittenNotes> {
        // A standard exception ends here as an empty result, so one failed transcript does not
        // throw through the seeding that called the writer.
        try {
            const auto written = awaitResult<MeetingNotes::Written>(
                [&] { return MeetingNotes::write(transcript, settings, MeetingTemplate::general); });
            return DemoMeetings::WrittenNotes{written.notes, written.writtenBy};
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
}

// Without --with-ai the writer handed to seed stays empty. Samples that were seeded are listed
// before the unsaved ones raise an error, so a partly successful run still shows what it stored.
void seedDemoCommand(Run& run, const QString&) {
    DemoMeetings::NotesWriter rewrite;
    if (run.has(QStringLiteral("--with-ai"))) rewrite = demoNotesWriter(run.settings);
    QList<Meeting> unsaved;
    const QList<Meeting> seeded =
        DemoMeetings::seed(MeetingStore::shared(), rewrite, QDateTime::currentDateTime(), &unsaved);
    if (!seeded.isEmpty()) run.print(QStringLiteral("seeded %1 sample meetings:").arg(seeded.size()));
    for (const Meeting& meeting : seeded) {
        QString line = QStringLiteral("  ") + meeting.title + QStringLiteral(" (") + shortDate(meeting.date) +
                       QLatin1Char(')');
        if (meeting.writtenBy) line += QStringLiteral(" · notes by ") + *meeting.writtenBy;
        run.print(line);
    }
    if (!unsaved.isEmpty()) throw std::runtime_error(DemoMeetings::unsavedMessage(unsaved).toStdString());
}

void removeDemoCommand(Run& run, const QString&) {
    run.print(QStringLiteral("removed %1 sample meetings").arg(DemoMeetings::remove(MeetingStore::shared())));
}

void commitmentsCommand(Run& run, const QString&) {
    const QList<Meeting> meetings = meetingSet(run);
    const QList<Commitments::Item> items = Commitments::parse(meetings);
    // This counts the items as parsed; the lines further down come from the organized list
    // instead.
    run.print(QStringLiteral("parsed %1 action items").arg(items.size()));
    const Assistant::Choice choice = Assistant::Choice::from(run.settings);
    const auto start = Clock::now();
    const Commitments::Organized organized =
        awaitResult<Commitments::Organized>([&] { return Commitments::organize(items, meetings, choice); });
    run.print(QStringLiteral("organized [") + ms(start) + QStringLiteral("] by ") + organized.model +
              QLatin1Char(':'));
    // Taken once, so every item is sorted into its bucket against the same moment, even when
    // printing runs past midnight.
    const QDateTime now = QDateTime::currentDateTime();
    for (const Commitments::Item& item : organized.items) {
        // A known date wins over the wording: with dueDate set its short form prints, with only
        // "next week" in due that text does, and with neither a dash.
        const QString due = item.dueDate         ? shortDate(*item.dueDate)
                            : item.due.isEmpty() ? QStringLiteral("-")
                                                 : item.due;
        QString line = QStringLiteral("  [") + Commitments::title(Commitments::bucket(item, false, now)) +
                       QStringLiteral("] ") + item.task + QStringLiteral(" — ") +
                       (item.owner.isEmpty() ? QStringLiteral("no owner") : item.owner) +
                       QStringLiteral(", ") + due + QStringLiteral(" (") + item.meetingTitle +
                       QLatin1Char(')');
        if (!item.alsoIn.isEmpty())
            line += QStringLiteral(" also in: ") + item.alsoIn.join(QStringLiteral(", "));
        if (item.doneNote) line += QStringLiteral(" ✓ ") + *item.doneNote;
        run.print(line);
    }
}

// Picks one commitment, has the agent propose an action for it and prints the proposal. Only
// --queue adds it to the inbox.
void nextStepCommand(Run& run, const QString& query) {
    const QList<Meeting> meetings = meetingSet(run);
    const QList<Commitments::Item> items = Commitments::current(meetings).items;
    const std::optional<Commitments::Item> item = pick(items, query);
    // The ids are listed because any of them, given back as the query, picks its item exactly.
    // ReportedFailure then ends the run with the reason already printed.
    if (!item) {
        run.printError(QStringLiteral("no commitment matches “") + query + QStringLiteral("”. Commitments:"));
        for (const Commitments::Item& each : items)
            run.printError(QStringLiteral("  ") + each.id);
        throw ReportedFailure();
    }
    CommitmentAgent::Context context;
    context.choice = Assistant::Choice::from(run.settings);
    context.web = CommitmentAgent::Web::tavily();
    context.excerpt = [](const QString& text, const QString& q, int maxChars) {
        return Knowledge::excerpt(text, q, maxChars);
    };
    // The key is looked at only for this status line; context.web is set either way.
    run.print(QStringLiteral("commitment: ") + item->task + QStringLiteral(" (") + item->meetingTitle +
              QStringLiteral(")\nresearch: ") +
              (Tavily::apiKey().isEmpty() ? QStringLiteral("off (no TAVILY_API_KEY)")
                                          : QStringLiteral("on (Tavily)")));
    const auto start = Clock::now();
    const ActionProposal proposal =
        awaitResult<ActionProposal>([&] { return CommitmentAgent::propose(*item, meetings, context); });
    run.print(QStringLiteral("next step [") + ms(start) + QStringLiteral("] by ") + proposal.proposedBy +
              QStringLiteral(": ") + ActionProposal::label(proposal.kind));
    QString head = QStringLiteral("  title: ") + proposal.title;
    if (!proposal.to.isEmpty()) head += QStringLiteral("\n  to: ") + proposal.to;
    if (proposal.due) head += QStringLiteral("\n  due: ") + shortDate(*proposal.due);
    run.print(head);
    // Each line gets the prefix, so a body of several lines stands apart from the fields: "Hi" and
    // "Thanks" print as "  | Hi" and "  | Thanks". An empty body still splits into one empty
    // string and prints a bare prefix.
    QStringList body = proposal.body.split(QLatin1Char('\n'));
    for (QString& line : body)
        line.prepend(QStringLiteral("  | "));
    run.print(body.join(QLatin1Char('\n')));
    int n = 0;
    for (const QString& source : proposal.sources)
        run.print(QStringLiteral("  [%1] ").arg(++n) + source);
    if (run.has(QStringLiteral("--queue"))) {
        QString error;
        // add reports failure through its return value and the error text. Throwing turns that
        // into a failed run, and the line below is printed only once the proposal is stored.
        if (!AgentInbox::add(proposal, AgentInbox::location(), &error))
            throw std::runtime_error(error.toStdString());
        run.print(QStringLiteral("queued for approval in Open commitments"));
    }
}

void researchCommand(Run& run, const QString& query) {
    const auto start = Clock::now();
    const Tavily::Response response = awaitResult<Tavily::Response>([&] { return Tavily::search(query, 5); });
    // The summary is optional; without one the placeholder prints and any results still follow,
    // numbered from 1.
    run.print(QStringLiteral("tavily [") + ms(start) + QStringLiteral("]: ") +
              response.answer.value_or(QStringLiteral("(no summary)")));
    int n = 0;
    for (const Tavily::Result& result : response.results)
        run.print(QStringLiteral("  [%1] ").arg(++n) + result.title + QStringLiteral(" \u2014 ") +
                  result.url);
}

void askMeetingsCommand(Run& run, const QString& question) {
    // Started before the meetings are loaded, so the time shown includes loading them, unlike in
    // commitmentsCommand.
    const auto start = Clock::now();
    const QList<Meeting> meetings = meetingSet(run);
    Knowledge::Asking asking;
    // The settings are read here, on the main thread, with the run's overrides in place.
    const Assistant::Choice choice = Assistant::Choice::from(run.settings);
    asking.choose = [choice] { return choice; };

    // Without --stream the answer is awaited whole and printed once; the rest of the function is
    // the streaming path.
    if (!run.has(QStringLiteral("--stream"))) {
        const Knowledge::Answer answer =
            awaitResult<Knowledge::Answer>([&] { return Knowledge::ask(question, meetings, asking); });
        run.print(QStringLiteral("answer [") + ms(start) + QStringLiteral("]:\n") + answer.text +
                  QStringLiteral("\nsources: ") + sourceLabels(answer.sources));
        return;
    }
    // Counts the characters already written. Each partial is treated as the whole text so far, not
    // as the next piece: after "We met", the partial "We met Ana" writes only " Ana".
    qsizetype printed = 0;
    const auto onPartial = [&printed](const QString& text) {
        // A partial no longer than what is already out is dropped, so a repeat prints nothing and
        // mid never starts past the end.
        if (text.size() <= printed) return;
        writeRaw(text.mid(printed));
        printed = text.size();
    };
    // onPartial refers to the local printed, which is read again only after awaitResult has
    // returned the finished answer.
    const Knowledge::Answer answer = awaitResult<Knowledge::Answer>(
        [&] { return Knowledge::converse({}, question, meetings, onPartial, asking); });
    // An answer that came in one piece (no streaming, or nothing to stream) is shown whole.
    if (printed == 0) writeRaw(answer.text);
    // The leading line break closes the answer's line, which writeRaw leaves open.
    run.print(QStringLiteral("\n[") + ms(start) + QStringLiteral("] by ") +
              answer.model.value_or(QStringLiteral("-")) + QStringLiteral(" \u00b7 sources: ") +
              sourceLabels(answer.sources));
}

} // namespace talvoren::CLI

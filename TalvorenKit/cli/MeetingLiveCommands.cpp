/*
 * Drives a real recording through the shared MeetingController, and lists upcoming calendar
 * meetings with their briefs. The live command starts the recording, reports its levels while it
 * waits, asks its questions while the meeting is still running, and only then stops it and reads
 * the processed meeting from the store. That order matters, because the live transcript and
 * answers are fetched from the controller before the stop.
 */
#include "cli/Commands.h"

#include "meetings/MeetingCalendar.h"
#include "meetings/MeetingController.h"
#include "meetings/MeetingStore.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace talvoren::CLI {

namespace {

// Waits for the controller's work while the main event loop keeps turning.
void awaitFuture(QFuture<void> future) {
    if (future.isFinished()) return;
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    // Connected before setFuture(), so that a finish right after it is not missed.
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    // If the future ended in the meantime there is nothing left to wait for, and the loop is not
    // entered.
    if (!future.isFinished()) loop.exec();
}

} // namespace

// Records for the given seconds, then prints the live lines, the answers and the processed
// meeting. The meeting stays in the store unless --discard is given.
void meetingLiveCommand(Run& run, const QString& secondsText) {
    // Refused before anything records: a time that is not finite, or below 0, cannot be waited out.
    const double seconds =
        secondsToWait(secondsText, "--meeting-live: the seconds must be a finite number, 0 or more");
    std::optional<double> quietLimit;
    // Text that is not a number is passed over and the limit stays as it was; a number that cannot
    // be waited out is refused before recording starts.
    if (const auto limit = run.value(QStringLiteral("--quiet-limit")); limit && number(*limit))
        quietLimit = secondsToWait(
            *limit, "--meeting-live: --quiet-limit must be a finite number of seconds, 0 or more");
    MeetingController& controller = MeetingController::shared();
    // A message from start() is only a warning. Whether a meeting is now current decides if the
    // run goes on.
    if (const auto message = controller.start()) run.printError(QStringLiteral("warning: ") + *message);
    const std::optional<Meeting> started = controller.current();
    if (!started) {
        run.printError(QStringLiteral("couldn't start recording"));
        throw ReportedFailure();
    }
    // Kept now, because the finished meeting is looked up in the store by this id after the stop.
    const QString id = started->id;
    run.print(
        QStringLiteral("recording %1s: your mic and the computer's sound…").arg(qint64(std::trunc(seconds))));
    if (quietLimit) MeetingController::quietLimit = *quietLimit;

    double remaining = seconds;
    // Waits in steps of at most ten seconds. For 25 seconds the sleeps are 10, 10 and 5, remaining
    // goes 15, 5, -5, and the elapsed times shown are 10, 20 and 25, since a negative rest counts
    // as 0.
    while (remaining > 0) {
        run.sleep(std::min(10.0, remaining));
        remaining -= 10;
        const double elapsed = seconds - std::max(0.0, remaining);
        // Checked after each sleep, so the time printed is that of the step in which the stop was
        // noticed, not its exact moment.
        if (!controller.isRecording()) {
            run.print(QStringLiteral("  stopped by itself after %1s").arg(qint64(std::trunc(elapsed))));
            break;
        }
        const MeetingController::Status status = controller.status();
        run.print(QStringLiteral("  %1s · mic %2 · call %3%4")
                      .arg(QStringLiteral("%1").arg(elapsed, 3, 'f', 0),
                           status.capturingMic ? QString::number(double(status.micLevel), 'f', 2)
                                               : QStringLiteral("lost"),
                           QString::number(double(status.callLevel), 'f', 2),
                           status.warning ? QStringLiteral(" · ") + *status.warning : QString()));
    }

    const QStringList lines = controller.liveLines();
    run.print(QStringLiteral("live transcript (%1 lines):").arg(lines.size()));
    for (const QString& line : lines)
        run.print(QStringLiteral("  ") + line);

    if (const auto question = run.value(QStringLiteral("--ask-live"))) {
        awaitFuture(controller.askLive(*question));
        const auto answers = controller.liveAnswers();
        // The newest answer belongs to the question just asked. An entry can exist without an
        // answer, which also prints as "(none)".
        const QString answer = answers.isEmpty() ? QStringLiteral("(none)")
                                                 : answers.last().answer.value_or(QStringLiteral("(none)"));
        run.print(QStringLiteral("asked: ") + *question + QStringLiteral("\nanswer: ") + answer);
    }
    awaitFuture(controller.catchMeUp());
    run.print(QStringLiteral("catch me up:\n") + controller.catchUp().value_or(QStringLiteral("(none)")));

    // Started here so that the time reported covers the stop and its processing, not the
    // recording.
    const auto stopAt = Clock::now();
    awaitFuture(controller.stop());
    MeetingStore& store = MeetingStore::shared();
    const std::optional<Meeting> meeting = store.meeting(id);
    if (!meeting) throw std::runtime_error("the recorded meeting is gone from the meeting store");
    const bool ready = reportMeeting(run, *meeting, QStringLiteral("processed in ") + ms(stopAt));
    // Removed only after the report, and before a failure is thrown, so --discard also clears a
    // meeting that could not be processed.
    if (run.has(QStringLiteral("--discard"))) store.remove(*meeting);
    if (!ready) throw ReportedFailure();
}

void calendarTestCommand(Run& run, const QString&) {
    MeetingCalendar& calendar = MeetingCalendar::shared();
    run.print(QStringLiteral("calendar access: %1 (3 = full)").arg(int(calendar.authorization())));
    // Shows at most the first eight meetings; with none, only the access line is printed.
    const QList<CalendarMeeting> events = calendar.upcoming(4320).mid(0, 8);
    for (const CalendarMeeting& event : events) {
        const MeetingBrief brief = calendar.brief(event);
        // One pass, so that a "%1" inside a title stays as it is.
        run.print(QStringLiteral("  %1 · %2 · %3 invited · link %4 · brief: %5, %6 open")
                      .arg(QLocale().toString(event.start.toLocalTime(), QLocale::ShortFormat), event.title,
                           QString::number(event.attendees.size()),
                           event.hasCallLink ? QStringLiteral("true") : QStringLiteral("false"),
                           brief.lastMeeting ? brief.lastMeeting->title : QStringLiteral("none"),
                           QString::number(brief.open.size())));
    }
}

} // namespace talvoren::CLI

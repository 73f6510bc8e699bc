/*
 * Carries out an approved proposal by its kind. Mail drafts and clipboard copies are done at once
 * on the calling thread, while a reminder is added on a worker thread and its outcome handed back
 * through the application object. All paths report through the same finish callback, which checks
 * the token first.
 */
#include "commitments/ActionRunner.h"

#include "cleanup/Chat.h"
#include "commitments/LocalActions.h"
#include "platform/Async.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent>

#include <memory>

namespace talvoren::ActionRunner {

Services Services::system() {
    return {&UrlOpeners::system(), &CalendarWriters::system(), &Clipboards::system()};
}

QDateTime reminderDue(const QDateTime& due) {
    // The local day is taken before the hour is set. A due time of 23:30 UTC is 01:30 the next day
    // at UTC+2, so the reminder falls at 09:00 on that next day.
    const QDate day = due.toLocalTime().date();
    const QDateTime nine(day, QTime(9, 0));
    // Qt moves a time inside a skipped hour forward, as the calendar's next-time policy does.
    return nine.isValid() ? nine : due;
}

QString clipboardText(const ActionProposal& proposal) {
    QString text = proposal.title + QStringLiteral("\n\n") + proposal.body;
    if (!proposal.sources.isEmpty()) {
        QStringList lines;
        // Numbered from 1 in list order: two sources become the lines [1] and [2].
        for (qsizetype i = 0; i < proposal.sources.size(); ++i)
            lines << QStringLiteral("[%1] %2").arg(i + 1).arg(proposal.sources[i]);
        text += QStringLiteral("\n\nSources:\n") + lines.join(QLatin1Char('\n'));
    }
    return text;
}

CancellationToken approve(const ActionProposal& proposal, std::function<void(const Outcome&)> done,
                          Services services) {
    CancellationToken token;
    // For mail and clipboard kinds this runs before approve() returns, so `done` must not rely on
    // the caller already holding the token.
    auto finish = [token, done = std::move(done)](const Outcome& outcome) {
        if (!token.isCancelled() && done) done(outcome);
    };
    switch (proposal.kind) {
    case ActionProposal::Kind::email:
        if (LocalActions::composeEmail(proposal.to, proposal.title, proposal.body, *services.opener))
            finish({true, QStringLiteral("Opened in Mail. Check it and press Send.")});
        else
            finish({false, QStringLiteral(
                               "No mail app could open the draft. Set a default mail app and try again.")});
        break;
    case ActionProposal::Kind::research:
    case ActionProposal::Kind::note:
        services.clipboard->writeText(clipboardText(proposal), false);
        finish({true, QStringLiteral("Copied to the clipboard.")});
        break;
    case ActionProposal::Kind::reminder: {
        const std::optional<QDateTime> due =
            proposal.due ? std::optional<QDateTime>(reminderDue(*proposal.due)) : std::nullopt;
        const std::optional<QString> notes =
            proposal.body.isEmpty() ? std::nullopt : std::optional<QString>(proposal.body);
        // The worker may outlive this call, so it captures copies of the values it needs. The
        // calendar is captured as a pointer and must live until the worker ends.
        CalendarWriter* calendar = services.calendar;
        const QString title = proposal.title;
        Async::then(QtConcurrent::run([=]() -> Outcome {
                        // Errors become an Outcome inside the worker, with the specific types
                        // caught before the general one to keep their own messages. Cancelling the
                        // token silences the report but does not stop the reminder from being
                        // added.
                        try {
                            LocalActions::addReminder(title, due, notes, *calendar);
                            return {true, QStringLiteral("Added to Reminders.")};
                        } catch (const LocalActionError& error) {
                            return {false, error.message()};
                        } catch (const CalendarError& error) {
                            return {false, error.message()};
                        } catch (const std::exception& error) {
                            return {false, Cleanup::describe(error)};
                        }
                    }),
                    QCoreApplication::instance(), finish);
        break;
    }
    }
    return token;
}

} // namespace talvoren::ActionRunner

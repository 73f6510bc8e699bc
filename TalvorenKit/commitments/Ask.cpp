/*
 * Turns a request into something the answer card can show or do. `Mode::handle` puts the card into
 * its loading state, then a worker fetches the selected text and calls `route`, which sends the
 * prompt made by `instructions` and `request` to the model and has `parse` turn the reply into an
 * `Intent`. The intent travels back to `Mode::present`, which picks icon, text and buttons by its
 * kind. Answers and searches take effect at once, while reminders, events and emails wait for a
 * button press. Errors thrown on the worker come back as text and end up on the same card.
 */
#include "commitments/Ask.h"

#include "cleanup/Chat.h"
#include "commitments/AnswerCard.h"
#include "commitments/LocalActions.h"
#include "dictation/TextInserter.h"
#include "platform/Async.h"
#include "settings/DateStyle.h"
#include "settings/Graphemes.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QPointer>
#include <QTimeZone>
#include <QtConcurrent>

#include <pwd.h>
#include <unistd.h>

namespace talvoren::Ask {

namespace {

// A reply value counts only as a non-empty string that is not the word null.
std::optional<QString> present(const QJsonObject& object, const char* key) {
    // A missing key yields an undefined value, which fails the string test just as a number or a
    // JSON null does. "NULL" is dropped too, as the comparison is made in lower case, but a string
    // of blanks gets through.
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    const QString text = v.toString();
    if (text.isEmpty() || text.toLower() == u"null") return std::nullopt;
    return text;
}

// Converts to local time first, so a date that was parsed with a UTC offset is shown in the user's
// own time zone.
QString moment(const QDateTime& date) {
    const QDateTime local = date.toLocalTime();
    return DateStyle::abbreviated(local.date()) + QStringLiteral(" at ") + DateStyle::shortTime(local.time());
}

// The second character is a variation selector that asks for the emoji form of the warning sign.
QString warning(const QString& description) {
    return QStringLiteral("\u26a0\ufe0f ") + description;
}

// The two error types that carry their own message are tried first; every other exception gets its
// wording from `Cleanup::describe`.
QString describe(const std::exception& error) {
    if (const auto* action = dynamic_cast<const LocalActionError*>(&error)) return action->message();
    if (const auto* calendar = dynamic_cast<const CalendarError*>(&error)) return calendar->message();
    return Cleanup::describe(error);
}

} // namespace

QString userFullName() {
    // The account entry or its description field can be missing, and both are tested before use.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_gecos) {
        // The field holds comma-separated parts with the name first, so "Full Name,Room 12" gives
        // "Full Name". If that part is blank, the function falls through to "unknown".
        const QString name =
            QString::fromLocal8Bit(entry->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
        if (!name.isEmpty()) return name;
    }
    return QStringLiteral("unknown");
}

// The clock and the name are passed in rather than read here, so the caller decides which moment
// "now" is; the locale and the time zone still come from the system.
QString instructions(const QDateTime& now, const QString& userName) {
    const QLocale locale = DateStyle::userLocale();
    const QDateTime local = now.toLocalTime();
    // Lists the fourteen days after today so that the model can look up a weekday instead of
    // calculating it. On the 1st the list runs from the 2nd to the 15th; today itself is given
    // separately after "Now:".
    QStringList days;
    for (int offset = 1; offset <= 14; ++offset)
        days << locale.toString(local.date().addDays(offset), QStringLiteral("dddd yyyy-MM-dd"));
    // The types, keys and date format spelled out here are the ones `parse` and `parseDate` read,
    // so a change to one side needs the same change on the other. The "or null" choices work
    // because `present` treats the word null as absent.
    return QStringLiteral("You are the voice assistant inside Talvoren, a desktop dictation app. Now: ") +
           local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QStringLiteral(" (") +
           locale.dayName(local.date().dayOfWeek(), QLocale::LongFormat) + QStringLiteral("), time zone ") +
           QString::fromUtf8(QTimeZone::systemTimeZoneId()) +
           QStringLiteral(
               ".\nUpcoming days (use these exact dates; \"this Friday\" means the next Friday listed): ") +
           days.join(QStringLiteral(", ")) + QStringLiteral(".\nThe user's name is ") +
           (userName.isEmpty() ? QStringLiteral("unknown") : userName) +
           QStringLiteral("; sign emails with it and never use placeholders like [Your Name].") +
           QStringLiteral("\nDecide what the user wants and reply with ONLY one JSON object, no prose:") +
           QStringLiteral(
               "\n{\"type\":\"answer\",\"answer\":\"<concise Markdown answer>\"}: questions, explanations, "
               "summaries, translations, rewrites of the selected text") +
           QStringLiteral(
               "\n{\"type\":\"reminder\",\"title\":\"<task>\",\"due\":\"<yyyy-MM-ddTHH:mm:ss or null>\"}") +
           QStringLiteral("\n{\"type\":\"event\",\"title\":\"<title>\",\"start\":\"<yyyy-MM-ddTHH:mm:ss>\","
                          "\"end\":\"<yyyy-"
                          "MM-ddTHH:mm:ss or null>\",\"location\":\"<or null>\"}") +
           QStringLiteral(
               "\n{\"type\":\"email\",\"to\":\"<email address, or a name, or empty>\",\"subject\":\"<subject>"
               "\",\"body\":\"<full email body>\"}") +
           QStringLiteral("\n{\"type\":\"open\",\"target\":\"<app name or URL>\"}") +
           QStringLiteral("\n{\"type\":\"search\",\"query\":\"<web search query>\"}") +
           QStringLiteral(
               "\nIf selected text is provided, the request is usually about it. Answers: under 150 words "
               "unless asked for more; never invent facts. If unsure of a fact, say so.");
}

// Optional parts are left out altogether rather than sent empty. The selection is cut with a limit
// of 12000, which bounds the prompt, and the window title is added only when the app name is
// known.
QString request(const QString& question, const QString& selection, const FocusContext& context) {
    QString text = QStringLiteral("Request: ") + question;
    if (!selection.isEmpty())
        text += QStringLiteral("\n\nSelected text:\n") + Graphemes::prefix(selection, 12000);
    if (!context.appName.isEmpty()) {
        text += QStringLiteral("\n\nFrontmost app: ") + context.appName;
        if (!context.windowTitle.isEmpty()) text += QStringLiteral(" \u2014 ") + context.windowTitle;
    }
    return text;
}

// Tries the forms from narrow to broad and returns nothing if none fits. Text without an offset is
// read as local time.
std::optional<QDateTime> parseDate(const QString& text) {
    static const QRegularExpression dayOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (dayOnly.match(text).hasMatch()) {
        // A text can match the pattern and still be no real day, such as February 30, hence the
        // validity test. `startOfDay` is used because a clock change can skip midnight in some
        // time zones.
        const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (day.isValid()) return day.startOfDay();
    }
    for (const char* pattern : {"yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd HH:mm"}) {
        const QDateTime local = QDateTime::fromString(text, QString::fromLatin1(pattern));
        if (local.isValid()) return local;
    }
    const QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Accepts only what names its own offset, such as "2030-01-02T10:00:00Z". Text that Qt reads
    // as plain local time here, such as one with milliseconds and no offset, is refused.
    if (iso.isValid() && iso.timeSpec() != Qt::LocalTime) return iso;
    return std::nullopt;
}

// Returns nothing when the reply has no usable object or lacks a required field; `route` then
// shows the reply as plain text.
std::optional<Intent> parse(const QString& reply) {
    const auto object = Assistant::jsonObject(reply);
    if (!object || !object->value(QStringLiteral("type")).isString()) return std::nullopt;
    const QString type = object->value(QStringLiteral("type")).toString();
    Intent intent;
    if (type == u"reminder") {
        const auto title = present(*object, "title");
        if (!title) return std::nullopt;
        intent.kind = Intent::Kind::reminder;
        intent.text = *title;
        // A due date that can't be read doesn't reject the reminder; it is just left without one.
        if (const auto due = present(*object, "due")) intent.due = parseDate(*due);
        return intent;
    }
    if (type == u"event") {
        const auto title = present(*object, "title");
        const auto startText = present(*object, "start");
        const auto start = startText ? parseDate(*startText) : std::nullopt;
        // An event needs both a title and a readable start, since the end is worked out from the
        // start.
        if (!title || !start) return std::nullopt;
        intent.kind = Intent::Kind::event;
        intent.text = *title;
        intent.start = *start;
        const auto endText = present(*object, "end");
        const auto end = endText ? parseDate(*endText) : std::nullopt;
        // A missing or unreadable end becomes one hour after the start.
        intent.end = end ? *end : start->addSecs(3600);
        // Keeps every event at least 15 minutes long, which also repairs an end before the start.
        // With a start of 10:00, an end of 10:05 or 09:00 becomes 10:15, and an end of 10:30
        // stays.
        if (start->addSecs(900) >= intent.end) intent.end = start->addSecs(900);
        intent.location = present(*object, "location");
        return intent;
    }
    if (type == u"email") {
        // No field is required here: missing ones become empty strings, and the draft can still be
        // completed by the user.
        intent.kind = Intent::Kind::email;
        intent.to = present(*object, "to").value_or(QString());
        intent.subject = present(*object, "subject").value_or(QString());
        intent.body = present(*object, "body").value_or(QString());
        return intent;
    }
    if (type == u"open") {
        const auto target = present(*object, "target");
        if (!target) return std::nullopt;
        intent.kind = Intent::Kind::open;
        intent.text = *target;
        return intent;
    }
    if (type == u"search") {
        const auto query = present(*object, "query");
        if (!query) return std::nullopt;
        intent.kind = Intent::Kind::search;
        intent.text = *query;
        return intent;
    }
    // Reached for "answer" and also for any type not handled above, so an unknown type still
    // counts if it carries an answer text.
    const auto answer = present(*object, "answer");
    if (!answer) return std::nullopt;
    return Intent::answer(*answer);
}

// Blocks until the model has replied, so `handle` calls it on a worker. Exceptions are not caught
// here; they pass to the caller.
Intent route(const QString& question, const QString& selection, const FocusContext& context,
             const Assistant::Chooser& choose, const CancellationToken& cancel) {
    const QString reply = Assistant::complete(instructions(QDateTime::currentDateTime(), userFullName()),
                                              request(question, selection, context), 0.2, choose, cancel);
    if (auto intent = parse(reply)) return *intent;
    // A model that ignores the JSON format still gives the user something to read: its reply,
    // passed through `stripThinking`, becomes the answer.
    return Intent::answer(Cleanup::stripThinking(reply));
}

Mode::Services Mode::Services::system() {
    // The values are matched by position, so their order has to follow that of `Services`.
    return {&AnswerCard::shared(), &UrlOpeners::system(),   &CalendarWriters::system(),
            &Clipboards::system(), &TextInserter::shared(), Assistant::sharedSettings()};
}

Mode::Mode(Services services) : m_services(std::move(services)) {}

// Call on the main thread, as the card and the settings are used directly. `done` may be empty;
// otherwise it is called after the card has been updated, whether the request succeeded or failed.
void Mode::handle(const QString& question, const FocusContext& context, std::function<void()> done) {
    AnswerCard& card = *m_services.card;
    card.show(QStringLiteral("sparkles"), question,
              context.appName.isEmpty() ? QString() : QStringLiteral("In ") + context.appName, true);
    struct Outcome {
        std::optional<Intent> intent;
        QString error;
    };
    // The model choice is read here, on the main thread, where the settings live.
    const Assistant::Choice choice = m_services.choose ? m_services.choose() : Assistant::Choice{};
    // Copied into locals so that the worker captures these values and not the `Mode`. The question
    // and the context are copied by the capture as well, since the references end with this call.
    TextInserter* inserter = m_services.inserter;
    const std::optional<QString> known = context.selectedText;
    // A selection already in the context is used as it is, even if empty; only an absent one makes
    // the worker copy it from the application. Exceptions are turned into text inside the worker,
    // so the callback gets either an intent or an error.
    Async::then(QtConcurrent::run([=]() -> Outcome {
                    try {
                        const QString selection =
                            known ? *known
                                  : (inserter ? inserter->copySelection().value_or(QString()) : QString());
                        return {route(question, selection, context, [choice] { return choice; }), {}};
                    } catch (const std::exception& error) {
                        return {std::nullopt, describe(error)};
                    }
                }),
                QCoreApplication::instance(), [this, done](const Outcome& outcome) {
                    // This callback uses `this`, so the `Mode` has to live until the request has
                    // finished.
                    if (outcome.intent)
                        present(*outcome.intent);
                    else
                        m_services.card->update(warning(outcome.error), {});
                    if (done) done();
                });
}

// Button handlers run long after this method has returned, so they hold copies of the intent's
// data and plain pointers to the services, which must outlive the card's buttons.
void Mode::present(const Intent& intent) {
    AnswerCard* card = m_services.card;
    // Becomes null when the card is destroyed, which lets late handlers and results notice that it
    // is gone.
    QPointer<AnswerCard> guard(card);
    // Writing the field alone redraws nothing; `notify` is what tells the view.
    const auto setIcon = [card](const QString& icon) {
        card->model().icon = icon;
        card->model().notify();
    };
    const auto cancel =
        AnswerCardModel::Action{QUuid::createUuid(), QStringLiteral("Cancel"), false, [guard] {
                                    if (guard) guard->hide();
                                }};
    // Runs a calendar request off the main thread and shows its outcome on the card.
    const auto calendarAction = [guard](std::function<void()> work, QString doneText) {
        // An empty string stands for success, and a text is the error to show.
        Async::then(QtConcurrent::run([work]() -> QString {
                        try {
                            work();
                            return {};
                        } catch (const std::exception& error) {
                            return describe(error);
                        }
                    }),
                    QCoreApplication::instance(), [guard, doneText](const QString& error) {
                        // The calendar work is not undone if the card has gone meanwhile; only its
                        // outcome goes unshown.
                        if (!guard) return;
                        if (error.isEmpty())
                            guard->flashDone(doneText);
                        else
                            guard->update(warning(error), {});
                    });
    };

    switch (intent.kind) {
    case Intent::Kind::answer:
        setIcon(QStringLiteral("sparkles"));
        card->update(intent.text, card->textActions(intent.text));
        return;
    case Intent::Kind::reminder: {
        setIcon(QStringLiteral("checklist"));
        QString body = QStringLiteral("**Add reminder:** ") + intent.text;
        if (intent.due) body += QStringLiteral("\n\nDue: ") + moment(*intent.due);
        CalendarWriter* calendar = m_services.calendar;
        // Nothing is written to the calendar until the primary button is pressed; "Cancel" merely
        // hides the card.
        card->update(body, {cancel, {QUuid::createUuid(), QStringLiteral("Add Reminder"), true, [=] {
                                         calendarAction(
                                             [=] {
                                                 LocalActions::addReminder(intent.text, intent.due,
                                                                           std::nullopt, *calendar);
                                             },
                                             QStringLiteral("Added to Reminders"));
                                     }}});
        return;
    }
    case Intent::Kind::event: {
        setIcon(QStringLiteral("calendar.badge.plus"));
        // The start is shown with its date and the end with its time only, as in "10:00 – 11:00"
        // after the day.
        QString body = QStringLiteral("**Add event:** ") + intent.text + QStringLiteral("\n\n") +
                       moment(intent.start) + QStringLiteral(" \u2013 ") +
                       DateStyle::shortTime(intent.end.toLocalTime().time());
        if (intent.location) body += QStringLiteral("\n\nLocation: ") + *intent.location;
        CalendarWriter* calendar = m_services.calendar;
        card->update(body, {cancel, {QUuid::createUuid(), QStringLiteral("Add to Calendar"), true, [=] {
                                         calendarAction(
                                             [=] {
                                                 LocalActions::addEvent(intent.text, intent.start, intent.end,
                                                                        intent.location, *calendar);
                                             },
                                             QStringLiteral("Added to Calendar"));
                                     }}});
        return;
    }
    case Intent::Kind::email: {
        setIcon(QStringLiteral("envelope"));
        const QString body =
            QStringLiteral("**To:** ") + (intent.to.isEmpty() ? QStringLiteral("\u2014") : intent.to) +
            QStringLiteral("\n**Subject:** ") + intent.subject + QStringLiteral("\n\n") + intent.body;
        Clipboard* clipboard = m_services.clipboard;
        UrlOpener* opener = m_services.opener;
        card->update(
            body, {{QUuid::createUuid(), QStringLiteral("Copy Body"), false,
                    [=] {
                        // Copying needs no card, so it happens before the guard is tested; only
                        // hiding depends on it.
                        clipboard->writeText(intent.body, false);
                        if (guard) guard->hide();
                    }},
                   {QUuid::createUuid(), QStringLiteral("Open in Mail"), true, [=] {
                        if (!guard) return;
                        // The card is hidden once the draft was handed over. On failure the
                        // warning replaces the body and both buttons.
                        if (LocalActions::composeEmail(intent.to, intent.subject, intent.body, *opener))
                            guard->hide();
                        else
                            guard->update(warning(QStringLiteral("No mail app could open the draft.")), {});
                    }}});
        return;
    }
    case Intent::Kind::open: {
        const auto target = LocalActions::resolve(intent.text);
        // `present` lets a string of blanks through, so such a target gets this far; there is
        // nothing to name in a message, and the card is hidden.
        if (intent.text.trimmed().isEmpty()) {
            card->hide();
            return;
        }
        const QString notFound =
            QStringLiteral("Couldn\u2019t find \u201c") + intent.text + QStringLiteral("\u201d.");
        if (!target) {
            card->update(notFound, {});
            return;
        }
        UrlOpener* opener = m_services.opener;
        // Defined only after the check above, because it copies `*target`. It runs either right
        // away or later from the "Open" button, so it captures everything by value.
        const auto openIt = [guard, opener, target = *target, notFound, setIcon, text = intent.text] {
            // Has to come first: `setIcon` holds a plain pointer to the card and must not run once
            // the card is gone.
            if (!guard) return;
            if (LocalActions::open(target, *opener)) {
                setIcon(QStringLiteral("arrow.up.forward.app"));
                guard->flashDone(QStringLiteral("Opening ") + text);
            } else {
                guard->update(notFound, {});
            }
        };
        if (target->opensWithoutAsking()) {
            openIt();
            return;
        }
        // Anything but a web page is opened only once the user says so.
        setIcon(QStringLiteral("arrow.up.forward.app"));
        card->update(QStringLiteral("**Open:** ") + target->name,
                     {cancel, {QUuid::createUuid(), QStringLiteral("Open"), true, openIt}});
        return;
    }
    case Intent::Kind::search:
        // Runs without asking. On success the message disappears by itself through `flashDone`; a
        // failure is set with `update`, which starts no timed hide, so it stays readable.
        if (LocalActions::search(intent.text, *m_services.opener)) {
            setIcon(QStringLiteral("magnifyingglass"));
            card->flashDone(QStringLiteral("Searching for \u201c") + intent.text + QStringLiteral("\u201d"));
        } else {
            card->update(warning(QStringLiteral("Couldn\u2019t open a web search for \u201c") + intent.text +
                                 QStringLiteral("\u201d.")),
                         {});
        }
        return;
    }
}

} // namespace talvoren::Ask

/*
 * Has a language model merge the parsed commitments and turns its answer back into items. organize
 * picks the model, organizerRequest numbers the items and adds the meeting notes, and apply maps
 * the numbers in the returned JSON onto the list. Those numbers are positions, so apply must get
 * the same list in the same order as the request did. Due dates already resolved from the notes
 * win over the model's, and items the model leaves out are kept unchanged.
 */
#include "commitments/Commitments.h"

#include "cleanup/AppleModel.h"
#include "cleanup/Chat.h"
#include "cleanup/Cleanup.h"
#include "meetings/MeetingTools.h"
#include "settings/APIError.h"
#include "settings/JsonFields.h"
#include "settings/ModelCredit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace talvoren::Commitments {

namespace {

// A group member: an integer, or a text that reads as one.
std::optional<qint64> memberNumber(const QJsonValue& value) {
    if (value.isDouble()) {
        return JsonFields::whole(value.toDouble());
    }
    if (value.isString()) {
        // toLongLong alone would accept surrounding white space; the pattern limits the text to an
        // optional sign and ASCII digits, so " 3" is refused and "+3" reads as 3.
        static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text = value.toString();
        if (!decimal.match(text).hasMatch()) return std::nullopt;
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        // Digits too large for 64 bits leave `ok` false and count as no number.
        if (ok) return n;
    }
    return std::nullopt;
}

} // namespace

// The JSON keys named in this text (items, ids, task, owner, due, done) are the ones apply looks
// up, so a key must change in both places.
const QString& organizerInstructions() {
    static const QString text = QStringLiteral(
        "You organise the user's commitments from their meeting notes. \"You\" is the user.\n"
        "You get numbered action items, each from one meeting, then the notes of every meeting in date "
        "order.\n"
        "Return only JSON, no prose: {\"items\":[{\"ids\":[numbers],\"task\":\"\u2026\",\"owner\":\"\u2026\","
        "\"due\":\"YYYY-MM-DD\" or null,\"done\":\"\u2026\" or null}]}\n"
        "- Merge items that are the same commitment raised in more than one meeting, including a later "
        "meeting "
        "restating it (\"I still owe them the quote\"): list all their ids, and keep the latest wording and "
        "owner.\n"
        "- \"due\": when an item's due date is given in brackets, copy it exactly. Otherwise give a date "
        "only if "
        "the wording names one clearly, relative to the meeting it was set in; else null. Never guess.\n"
        "- Set \"done\" only if a LATER meeting clearly says the item was finished, shipped, sent or "
        "reported "
        "back on (e.g. \"I scoped it: about three weeks\"): a short reason naming who said so and the "
        "meeting in "
        "brackets, like \"Tomas said the page went live [Weekly standup]\". Saying it slipped or is still "
        "owed is "
        "not done.\n"
        "- Keep owners exactly as written (\"You\", names). Include every id exactly once. Never invent "
        "items, "
        "owners or dates.\n"
        "Today is ");
    return text;
}

std::pair<QString, QString> organizerRequest(const QList<Item>& items, const QList<Meeting>& meetings,
                                             const QDateTime& now) {
    const QString instructions = organizerInstructions() + day(now) + QLatin1Char('.');
    QString prompt = QStringLiteral("Action items:\n");
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        QString due = QStringLiteral("none");
        if (!item.due.isEmpty()) {
            due = item.due;
            if (item.dueDate) due += QStringLiteral(" (") + isoString(*item.dueDate) + QLatin1Char(')');
        }
        // Numbering starts at 0, the position apply indexes with. The texts go in through one arg
        // call, which fills all places in a single pass: a task that contains "%3" is left as
        // written.
        prompt += QStringLiteral("%1. %2 | owner: %3 | due: %4 | from: %5 (%6)\n")
                      .arg(i)
                      .arg(item.task, item.owner.isEmpty() ? QStringLiteral("none") : item.owner, due,
                           item.meetingTitle, day(item.meetingDate));
    }
    prompt += QStringLiteral("\nMeetings, oldest first:\n");
    QList<const Meeting*> ready;
    for (const Meeting& m : meetings)
        if (m.status == Meeting::Status::ready) ready << &m;
    std::stable_sort(ready.begin(), ready.end(),
                     [](const Meeting* a, const Meeting* b) { return a->date < b->date; });
    // Keeps the newest twelve, still oldest first: of 15 ready meetings the first 3 drop out.
    // Their action items stay in the numbered list above. With at most 2500 characters of notes
    // each, the notes add up to no more than 30000.
    if (ready.size() > 12) ready = ready.mid(ready.size() - 12);
    for (const Meeting* m : ready)
        prompt += QStringLiteral("### ") + m->title + QStringLiteral(" (") + day(m->date) +
                  QStringLiteral(")\n") + m->notes.text().left(2500) + QStringLiteral("\n\n");
    return {instructions, prompt};
}

std::optional<QList<Item>> apply(const QString& answer, const QList<Item>& items) {
    // Cuts from the first "{" to the last "}", so prose or a code fence around the JSON does no
    // harm.
    const qsizetype open = answer.indexOf(QLatin1Char('{'));
    const qsizetype close = answer.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close <= open) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.mid(open, close - open + 1).toUtf8());
    if (!doc.isObject()) return std::nullopt;
    const QJsonValue groups = doc.object().value(QStringLiteral("items"));
    if (!groups.isArray()) return std::nullopt;
    // One entry that is not an object refuses the whole answer, before any item is merged.
    for (const QJsonValue& g : groups.toArray())
        if (!g.isObject()) return std::nullopt;

    const qint64 n = items.size();
    // Numbers taken by earlier groups: an item belongs to the first group that names it, so it
    // cannot show up in two merged items.
    QSet<qint64> used;
    QList<Item> result;
    for (const QJsonValue& g : groups.toArray()) {
        const QJsonObject group = g.toObject();
        QList<qint64> members;
        for (const QJsonValue& v : group.value(QStringLiteral("ids")).toArray()) {
            const auto number = memberNumber(v);
            // Skips unreadable, out-of-range, taken and repeated numbers instead of refusing the
            // group. With three items, [0, 0, 2, 7] leaves members 0 and 2.
            if (!number || *number < 0 || *number >= n || used.contains(*number) || members.contains(*number))
                continue;
            members << *number;
        }
        if (members.isEmpty()) continue;
        // The item from the newest meeting is the base of the merge and supplies id, meeting and
        // due phrase. The comparison is strict, so among equal dates the one listed first stays.
        qint64 kept = members.first();
        for (qint64 m : members)
            if (items[m].meetingDate > items[kept].meetingDate) kept = m;
        for (qint64 m : members)
            used.insert(m);

        Item merged = items[kept];
        const QJsonValue task = group.value(QStringLiteral("task"));
        if (task.isString() && !task.toString().trimmed().isEmpty()) merged.task = task.toString();
        const QJsonValue owner = group.value(QStringLiteral("owner"));
        // A missing owner keeps the base item's; "none", "unassigned" or "null" in any case clears
        // it.
        if (owner.isString()) {
            const QString lower = owner.toString().toLower();
            merged.owner = (lower == u"none" || lower == u"unassigned" || lower == u"null")
                               ? QString()
                               : owner.toString();
        }
        // The earliest date resolved from the notes wins: members due on the 14th and the 10th
        // give the 10th, whatever the model wrote. The model's "due" counts when no member has a
        // date, and text that is not a day then leaves the item undated.
        std::optional<QDateTime> earliest;
        for (qint64 m : members)
            if (items[m].dueDate && (!earliest || *items[m].dueDate < *earliest)) earliest = items[m].dueDate;
        if (earliest) {
            merged.dueDate = earliest;
        } else {
            const QJsonValue due = group.value(QStringLiteral("due"));
            merged.dueDate = due.isString() ? isoDay(due.toString()) : std::nullopt;
        }
        const QJsonValue done = group.value(QStringLiteral("done"));
        // Without a reason the newest item's own mark stands: a box ticked in an older meeting does
        // not close a commitment restated as open since.
        if (done.isString() && !done.toString().trimmed().isEmpty() && done.toString().toLower() != u"null")
            merged.doneNote = done.toString();
        // Names the other meetings by title, each once and without the base item's own title. The
        // source ids, in contrast, cover every member including the base, so that ticks set before
        // the merge still find the item.
        merged.alsoIn.clear();
        QStringList sources;
        for (qint64 m : members) {
            sources << items[m].id;
            const QString& title = items[m].meetingTitle;
            if (m != kept && title != merged.meetingTitle && !merged.alsoIn.contains(title))
                merged.alsoIn << title;
        }
        merged.sourceIDs = sources;
        result << merged;
    }
    // No group held a usable number. organize reports this as a bad response rather than passing
    // the unmerged list off as organised.
    if (result.isEmpty()) return std::nullopt;
    // Items the model did not mention follow at the end as they were parsed, so an incomplete
    // answer loses no commitment.
    for (qint64 i = 0; i < n; ++i)
        if (!used.contains(i)) result << items[i];
    return result;
}

Organized organize(const QList<Item>& items, const QList<Meeting>& meetings, const Assistant::Choice& choice,
                   const CancellationToken& cancel, OnDeviceLanguageModel& onDevice) {
    if (items.isEmpty()) return {items, QString()};
    const auto [instructions, prompt] = organizerRequest(items, meetings, QDateTime::currentDateTime());
    QString answer;
    QString credit;
    if (choice.canUseCloud) {
        const ProviderEndpoint endpoint = choice.endpoint.smart();
        answer = Cleanup::chat(instructions, prompt, endpoint, 0.1, cancel);
        // The model's name is read after the chat call, with the endpoint's configured one as
        // fallback; the host follows it in the credit.
        credit = Cleanup::lastModel().value_or(endpoint.cleanupModel) + ModelCredit::separator +
                 ModelCredit::host(endpoint.baseURL);
    } else if (AppleModel::isAvailable(onDevice)) {
        answer = AppleModel::respond(instructions, prompt, cancel, onDevice);
        credit = ModelCredit::onDevice;
    } else {
        throw KnowledgeError();
    }
    auto applied = apply(Cleanup::stripThinking(answer), items);
    if (!applied) throw APIError::badResponse();
    return {*applied, credit};
}

} // namespace talvoren::Commitments

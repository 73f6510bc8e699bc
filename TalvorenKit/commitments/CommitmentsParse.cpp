/*
 * Reads action items out of meeting notes by pattern, without a model. For each ready meeting the
 * bullets under an action item heading are split into task, owner and due phrase, and the phrase
 * is turned into a local day counted from the meeting's date. Each item's id is built from the
 * meeting id and the task text, and ticks and merges refer to it. A phrase that names no known day
 * is kept as text and leaves the date empty.
 */
#include "commitments/Commitments.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace talvoren::Commitments {

namespace {

constexpr auto unicode = QRegularExpression::UseUnicodePropertiesOption;

// Covers every Unicode space separator, such as the no-break space, and the carriage return left
// over when notes with Windows line ends are split at the line feed.
bool isBlank(QChar c) {
    return c == QLatin1Char('\t') || c == QLatin1Char('\r') || c.category() == QChar::Separator_Space;
}

QString trimBlanks(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString trimChars(const QString& text, const QString& chars) {
    qsizetype start = 0, end = text.size();
    while (start < end && chars.contains(text.at(start)))
        ++start;
    while (end > start && chars.contains(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

const QRegularExpression& trailingDue() {
    // Finds a due phrase at the end of a task. It needs white space before the phrase, so a task
    // that is just "today" is not emptied. In "Send the report by Friday." it captures "by
    // Friday", and the match starts at the space before it.
    static const QRegularExpression pattern(
        QStringLiteral("(?i)[,;]?\\s+((?:by|before|due|until)\\s+[\\w ]+?|today|tonight|tomorrow|this "
                       "week|next week)\\.?$"),
        unicode);
    return pattern;
}

struct Split {
    QString task;
    QString owner;
    QString due;
};

Split splitOwnerAndDue(const QString& body) {
    Split out;
    qsizetype dash = body.lastIndexOf(QStringLiteral(" \u2014 "));
    if (dash < 0) dash = body.lastIndexOf(QStringLiteral(" \u2013 "));
    if (dash >= 0) {
        out.task = body.left(dash);
        const QStringList pieces = body.mid(dash + 3).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (pieces.size() > 0) out.owner = pieces[0].trimmed();
        if (pieces.size() > 1) out.due = pieces[1].trimmed();
        return out;
    }
    const qsizetype colon = body.indexOf(QLatin1Char(':'));
    // Without a dash, up to three words before the first colon are taken as the owner: "You: send
    // the quote". A longer lead-in leaves the whole body as the task.
    if (colon >= 0 && body.left(colon).split(QLatin1Char(' '), Qt::SkipEmptyParts).size() <= 3) {
        out.owner = body.left(colon);
        out.task = body.mid(colon + 1);
        return out;
    }
    out.task = body;
    return out;
}

// The first day after `date` that falls on `weekday` (Monday 1 … Sunday 7): one to seven days later.
QDate nextWeekday(const QDate& date, int weekday) {
    // From Wednesday (3) to Friday (5) is (5 - 3 + 7) % 7 = 2 days. The same weekday gives 0,
    // which becomes 7, so the result lies after `date`.
    int ahead = (weekday - date.dayOfWeek() + 7) % 7;
    if (ahead == 0) ahead = 7;
    return date.addDays(ahead);
}

std::optional<int> weekdayNumber(const QString& name) {
    // Lower case English names in week order, so index + 1 is Qt's weekday number. The caller must
    // lower the case first.
    static const QStringList names{QStringLiteral("monday"),    QStringLiteral("tuesday"),
                                   QStringLiteral("wednesday"), QStringLiteral("thursday"),
                                   QStringLiteral("friday"),    QStringLiteral("saturday"),
                                   QStringLiteral("sunday")};
    const qsizetype i = names.indexOf(name);
    if (i < 0) return std::nullopt;
    return int(i) + 1;
}

} // namespace

QList<Item> parse(const QList<Meeting>& meetings) {
    QList<const Meeting*> ready;
    for (const Meeting& m : meetings)
        if (m.status == Meeting::Status::ready) ready << &m;
    std::stable_sort(ready.begin(), ready.end(),
                     [](const Meeting* a, const Meeting* b) { return a->date > b->date; });
    QList<Item> items;
    for (const Meeting* m : ready)
        items << parse(*m);
    return items;
}

QList<Item> parse(const Meeting& meeting) {
    static const QRegularExpression ownerLabel(QStringLiteral("(?i)^owner:\\s*"), unicode);
    static const QRegularExpression ownerIsDue(
        QStringLiteral("(?i)^(by|before|due|until)\\b|^(today|tomorrow)$"), unicode);
    static const QStringList noOwner{QStringLiteral("none"),   QStringLiteral("unassigned"),
                                     QStringLiteral("n/a"),    QStringLiteral("-"),
                                     QStringLiteral("\u2014"), QStringLiteral("tbd")};
    QList<Item> items;
    // Two bullets with the same task in one meeting are two commitments: the second one's id gets
    // a count, so ticks and merges never mix them up.
    QHash<QString, int> seen;
    bool inSection = false;
    for (const QString& line : meeting.notes.text().split(QLatin1Char('\n'))) {
        const QString t = trimBlanks(line);
        // Any heading, whatever its level, opens or closes the section: bullets count from a
        // heading that contains "action item" up to the next one that does not.
        if (t.startsWith(QLatin1Char('#'))) {
            inSection = t.toLower().contains(QStringLiteral("action item"));
            continue;
        }
        if (!inSection || !(t.startsWith(QStringLiteral("- ")) || t.startsWith(QStringLiteral("* "))))
            continue;
        QString body = t.mid(2);
        bool done = false;
        if (body.startsWith(QStringLiteral("[ ] "))) {
            body = body.mid(4);
        } else if (body.toLower().startsWith(QStringLiteral("[x] "))) {
            done = true;
            body = body.mid(4);
        }
        Split split = splitOwnerAndDue(body);
        QString owner = split.owner;
        owner.remove(ownerLabel);
        owner = owner.trimmed();
        if (noOwner.contains(owner.toLower())) owner.clear();
        QString due = split.due;
        if (due.isEmpty() && ownerIsDue.match(owner).hasMatch()) {
            due = owner;
            owner.clear();
        }
        QString task = split.task.trimmed();
        // The task's own wording is searched as a last resort, so a due phrase after the dash
        // takes precedence. What is found is cut off the task.
        if (due.isEmpty()) {
            const auto match = trailingDue().match(task);
            if (match.hasMatch()) {
                due = match.captured(1);
                task = task.left(match.capturedStart(0));
            }
        }
        task = trimChars(task, QStringLiteral(" .")).trimmed();
        if (task.isEmpty()) continue;

        // Ids must come out the same at each parse, since ticks are stored by them. Rewording a
        // task gives it a new id; a change of case does not. Two equal bullets in meeting "m1"
        // become "m1|send quote" and "m1|send quote#2".
        QString id = meeting.id + QLatin1Char('|') + task.toLower();
        const int count = ++seen[id];
        if (count > 1) id += QStringLiteral("#%1").arg(count);

        Item item;
        item.id = id;
        item.task = task;
        item.owner = owner;
        item.due = due;
        item.dueDate = resolveDue(due, meeting.date);
        item.meetingID = meeting.id;
        item.meetingTitle = meeting.title;
        item.meetingDate = meeting.date;
        if (done) item.doneNote = QStringLiteral("Ticked in the notes");
        items << item;
    }
    return items;
}

std::optional<QDateTime> resolveDue(const QString& phrase, const QDateTime& from) {
    static const QRegularExpression leading(QStringLiteral("^(by|before|due|until|on)\\s+"), unicode);
    static const QRegularExpression endOf(QStringLiteral("^(the\\s+)?end of\\s+(the\\s+)?"), unicode);
    // The phrase is reduced step by step: "By the end of the week." loses its full stop, then
    // "by", and becomes "end of week", which the comparisons below know.
    QString s = trimChars(phrase.toLower(), QStringLiteral(" ."));
    s.remove(leading);
    s.replace(endOf, QStringLiteral("end of "));
    const QDate base = from.toLocalTime().date();
    const auto at = [](const QDate& d) { return std::optional<QDateTime>(d.startOfDay()); };

    if (s == u"today" || s == u"tonight" || s == u"eod" || s == u"end of day") return at(base);
    if (s == u"tomorrow") return at(base.addDays(1));
    // Starting a day earlier lets a Friday count as its own end of the week: on a Friday the
    // result is that day, on a Monday four days later.
    if (s == u"this week" || s == u"end of week" || s == u"end of this week")
        return at(nextWeekday(base.addDays(-1), 5));
    // Seven days after what "this week" gives: from a Monday 11 days ahead, from a Friday 7.
    if (s == u"next week") return at(nextWeekday(base.addDays(6), 5));
    if (s == u"end of month" || s == u"end of this month" || s == u"month end")
        return at(QDate(base.year(), base.month(), base.daysInMonth()));
    if (s.startsWith(QStringLiteral("next "))) {
        // One week beyond the plain weekday: said on a Monday, "tuesday" is 1 day ahead and "next
        // tuesday" 8.
        if (const auto weekday = weekdayNumber(s.mid(5))) return at(nextWeekday(base, *weekday).addDays(7));
    }
    if (const auto weekday = weekdayNumber(s)) return at(nextWeekday(base, *weekday));
    return isoDay(s);
}

} // namespace talvoren::Commitments

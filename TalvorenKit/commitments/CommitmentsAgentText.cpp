/*
 * Writes commitments as the plain text an outside agent reads: a line saying whether a model
 * organised them, today's date, then one section per bucket. Items are first filtered by owner and
 * grouped by bucket, with the user's ticks taken into account, then each group is ordered by due
 * date and written out. Every entry carries its commitment and meeting ids, so a reader can name
 * the exact item.
 */
#include "commitments/Commitments.h"

#include <QMap>

#include <algorithm>

namespace talvoren::Commitments {

QString agentText(const QList<Item>& items, const std::optional<QString>& model, const QSet<QString>& ticked,
                  bool everyone, bool includeDone, const QDateTime& today) {
    QMap<Bucket, QList<Item>> sections;
    for (const Item& item : items) {
        // An item without an owner counts as the user's: with `everyone` false, "You" and an empty
        // owner stay and "Tomas" is dropped.
        if (!everyone && !item.owner.isEmpty() && item.owner != u"You") continue;
        sections[bucket(item, isTicked(item, ticked), today)] << item;
    }
    QString text =
        model ? QStringLiteral("Organised by ") + *model +
                    QStringLiteral(": duplicates merged, deadlines dated, finished items marked done.")
              : QStringLiteral("As written in the meeting notes (open Open commitments in Talvoren to merge "
                               "duplicates and spot finished items).");
    text += QStringLiteral("\nToday is ") + day(today) + QStringLiteral(". \"You\" is the user.\n");

    int listed = 0;
    for (Bucket b : allBuckets()) {
        if (b == Bucket::done && !includeDone) continue;
        QList<Item> section = sections.value(b);
        if (section.isEmpty()) continue;
        // Undated items go behind the dated ones. The sort is stable, so items with equal dates,
        // or none, keep the order of `items`.
        std::stable_sort(section.begin(), section.end(), [](const Item& a, const Item& c) {
            if (!a.dueDate) return false;
            if (!c.dueDate) return true;
            return *a.dueDate < *c.dueDate;
        });
        text += QStringLiteral("\n## %1 (%2)\n").arg(title(b)).arg(section.size());
        for (const Item& item : section) {
            ++listed;
            QString due = item.dueDate ? isoString(*item.dueDate) : QStringLiteral("none");
            if (!item.due.isEmpty()) due += QStringLiteral(" (\"") + item.due + QStringLiteral("\")");
            text += QStringLiteral("- ") + item.task + QStringLiteral("\n  commitment_id: ") + item.id +
                    QLatin1Char('\n');
            text += QStringLiteral("  owner: ") +
                    (item.owner.isEmpty() ? QStringLiteral("none") : item.owner) +
                    QStringLiteral(" \u00b7 due: ") + due + QStringLiteral(" \u00b7 from: ") +
                    item.meetingTitle + QStringLiteral(" (") + isoString(item.meetingDate) +
                    QStringLiteral("), meeting_id: ") + item.meetingID + QLatin1Char('\n');
            if (!item.alsoIn.isEmpty())
                text += QStringLiteral("  also came up in: ") + item.alsoIn.join(QStringLiteral(", ")) +
                        QLatin1Char('\n');
            if (item.doneNote) text += QStringLiteral("  done: ") + *item.doneNote + QLatin1Char('\n');
        }
    }
    // Counts what was written, not what came in: a list of done items with `includeDone` false
    // ends here too.
    if (listed == 0)
        text += everyone ? QStringLiteral("\nNo open commitments.")
                         : QStringLiteral(
                               "\nNo open commitments owned by the user. Pass owner: \"everyone\" to see "
                               "the rest.\n");
    return text;
}

} // namespace talvoren::Commitments

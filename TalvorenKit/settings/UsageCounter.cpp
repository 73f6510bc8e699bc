/*
 * Listens to a history's `adding` signal and, for each item, updates and saves the usage counters
 * before it reports a milestone.
 */
#include "settings/UsageCounter.h"

#include "settings/HistoryStore.h"
#include "settings/UsageStats.h"

namespace talvoren {

UsageCounter::UsageCounter(HistoryStore& history, UsageSource usage, MilestoneSink milestone, QObject* parent)
    : QObject(parent), m_usage(std::move(usage)), m_milestone(std::move(milestone)) {
    connect(&history, &HistoryStore::adding, this, &UsageCounter::count);
}

void UsageCounter::countShared(MilestoneSink milestone) {
    static bool counting = false;
    if (counting) return;
    counting = true;
    HistoryStore& history = HistoryStore::shared();
    // The history is its parent, so the counter lives as long as the history does.
    new UsageCounter(
        history, []() -> UsageStats& { return UsageStats::shared(); }, std::move(milestone), &history);
}

void UsageCounter::count(const HistoryItem& item, int earlier) {
    // Getting the counters may build them from the history's list. This item has not joined that
    // list yet, so the add below counts it once.
    UsageStats& usage = m_usage();
    usage.add(item.wordCount(), item.duration, item.date);
    usage.save();

    if (earlier == 0)
        m_milestone(QStringLiteral("first_dictation"));
    else if (earlier == 9)
        m_milestone(QStringLiteral("dictation_10"));
}

} // namespace talvoren

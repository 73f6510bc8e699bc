#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace talvoren {

class HistoryStore;
struct HistoryItem;
class UsageStats;

// Counts every dictation a history records into the usage counters and reports the first and
// the tenth as milestones, before the item joins the list, so dictations that later fall out of
// the capped list keep counting.
//
// Main thread. Stops counting when destroyed.
class UsageCounter : public QObject {
    Q_OBJECT

public:
    using UsageSource = std::function<UsageStats&()>;
    using MilestoneSink = std::function<void(const QString& name)>;

    // The counters are reached through `usage` only when an item is added, so that they may
    // back-fill from the history while it is being built.
    UsageCounter(HistoryStore& history, UsageSource usage, MilestoneSink milestone,
                 QObject* parent = nullptr);

    // The shared history into the shared counters, for the application delegates; once per
    // process, later calls do nothing.
    static void countShared(MilestoneSink milestone);

private:
    void count(const HistoryItem& item, int earlier);

    UsageSource m_usage;
    MilestoneSink m_milestone;
};

} // namespace talvoren

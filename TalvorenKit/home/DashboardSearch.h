#pragma once

#include "home/HomeRules.h"

#include <QObject>

#include <memory>

class QThreadPool;

namespace talvoren {

class HistoryStore;
class MeetingStore;

// The dashboard's search over every meeting and dictation, worked out away from the main thread
// on an index of their words (DashboardIndex) made once and brought up to date as the meeting
// store and the history change. A search asked for cancels the one still running rather than
// waiting behind it. Main thread.
class DashboardSearch : public QObject {
    Q_OBJECT
public:
    DashboardSearch(MeetingStore& store, HistoryStore& history, QObject* parent = nullptr);
    ~DashboardSearch() override;

    // Finds `trimmed` (not empty); found() tells what, unless a later find() came first.
    void find(const QString& trimmed);
    // Whether the last find() is still being worked out.
    bool isSearching() const;

Q_SIGNALS:
    void found(const HomeRules::DashboardFinds& finds);
    // The stores changed: what a search found may differ now.
    void changed();

private:
    struct Shared;
    // Indexes the meetings not indexed yet, part by part.
    static void indexPart(const std::shared_ptr<Shared>& shared, QThreadPool* pool);

    MeetingStore& m_store;
    HistoryStore& m_history;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QThreadPool> m_pool;
    quint64 m_answered = 0;
};

} // namespace talvoren

#include "home/DashboardSearch.h"

#include "home/DashboardIndex.h"
#include "meetings/MeetingStore.h"
#include "settings/HistoryStore.h"

#include <QThreadPool>

#include <atomic>

namespace talvoren {

namespace {
// Meetings indexed in one go: a search asked for meanwhile waits for no more than that.
constexpr qsizetype meetingsPerTurn = 500;
// Fewer changed meetings than this are read in full by each search instead.
constexpr qsizetype fewChanged = 32;
} // namespace

// What the work on the pool's one thread shares with the main thread.
struct DashboardSearch::Shared {
    DashboardIndex index; // the pool's thread only
    std::atomic<quint64> latest{0};
    std::atomic<bool> closing{false};
};

DashboardSearch::DashboardSearch(MeetingStore& store, HistoryStore& history, QObject* parent)
    : QObject(parent), m_store(store), m_history(history), m_shared(std::make_shared<Shared>()),
      m_pool(std::make_unique<QThreadPool>()) {
    // One thread: the index changes and the searches run in the order they were asked for.
    m_pool->setMaxThreadCount(1);
    m_pool->setExpiryTimeout(-1);
    const auto meetingsChanged = [this] {
        m_pool->start(
            [shared = m_shared, meetings = m_store.meetings()] { shared->index.setMeetings(meetings); });
        indexPart(m_shared, m_pool.get());
    };
    const auto itemsChanged = [this] {
        m_pool->start([shared = m_shared, items = m_history.items()] { shared->index.setDictations(items); });
    };
    meetingsChanged();
    itemsChanged();
    // The store tells on the thread that saved, which may be another.
    connect(
        &m_store, &MeetingStore::meetingsChanged, this,
        [this, meetingsChanged] {
            meetingsChanged();
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
    connect(&m_history, &HistoryStore::itemsChanged, this, [this, itemsChanged] {
        itemsChanged();
        Q_EMIT changed();
    });
}

DashboardSearch::~DashboardSearch() {
    m_shared->closing = true;
    m_pool->clear();
    m_pool->waitForDone();
}

void DashboardSearch::indexPart(const std::shared_ptr<Shared>& shared, QThreadPool* pool) {
    // Each part a task of its own, posted behind the searches asked for while the last one ran.
    pool->start([shared, pool] {
        DashboardIndex& index = shared->index;
        if (shared->closing || index.unindexed() < fewChanged) return;
        index.indexMore(meetingsPerTurn, [&] { return bool(shared->closing); });
        indexPart(shared, pool);
    });
}

void DashboardSearch::find(const QString& trimmed) {
    const quint64 ticket = ++m_shared->latest;
    m_pool->start([this, shared = m_shared, ticket, trimmed] {
        std::optional<HomeRules::DashboardFinds> finds =
            shared->index.search(trimmed, [&] { return shared->latest != ticket || shared->closing; });
        if (!finds) return;
        // This object waits for the pool before it goes, so it is there to post to.
        QMetaObject::invokeMethod(
            this,
            [this, ticket, finds = std::move(*finds)] {
                if (ticket != m_shared->latest) return;
                m_answered = ticket;
                Q_EMIT found(finds);
            },
            Qt::QueuedConnection);
    });
}

bool DashboardSearch::isSearching() const {
    return m_answered != m_shared->latest;
}

} // namespace talvoren

#include "knowledge/MCPServer.h"

#include "Version.h"

#include "commitments/AgentInbox.h"
#include "knowledge/WatchedFolder.h"
#include "knowledge/WatchedMeetings.h"
#include "platform/Folders.h"
#include "platform/Preferences.h"

#include <QDir>

#include <memory>
#include <mutex>

namespace talvoren {

namespace {

// The user's preferences as the app last stored them, read again only when their folder changed.
class WatchedPreferences {
public:
    WatchedPreferences()
        : m_preferences(PreferencesDomains::standard()), m_folder([] {
              const QString folder = PreferencesDomains::configFolder();
              if (!QDir(folder).exists()) Folders::ensurePrivateDir(folder);
              return folder;
          }()) {}

    bool shareHistory() {
        std::lock_guard lock(m_lock);
        current();
        return m_shareHistory;
    }
    QSet<QString> ticked() {
        std::lock_guard lock(m_lock);
        return Commitments::ticked(current());
    }

private:
    Preferences& current() {
        if (const quint64 version = m_folder.version(); version != m_seen) {
            m_seen = version;
            m_preferences->sync();
            m_shareHistory = m_preferences->boolValue(QStringLiteral("mcpShareHistory")).value_or(false);
        }
        return *m_preferences;
    }

    // Over HTTP the tool list is read on the loop while tools read the ticks.
    std::mutex m_lock;
    std::unique_ptr<Preferences> m_preferences;
    WatchedFolder m_folder;
    quint64 m_seen = 0; // nothing read yet
    bool m_shareHistory = false;
};

// What the app keeps beside its meetings, each read again only when it changed: the dictation
// history, and the commitments of the meetings (the organised list while it matches them).
class WatchedStores {
public:
    explicit WatchedStores(const QString& data)
        : m_data(data), m_meetings(data + QStringLiteral("/Meetings")), m_folder(data) {}

    WatchedMeetings& meetings() { return m_meetings; }

    QList<HistoryItem> history() {
        std::lock_guard lock(m_historyLock);
        if (const quint64 version = m_folder.version(QStringLiteral("history.json"));
            version != m_historySeen) {
            m_historySeen = version;
            m_history =
                HistoryStore::read(m_data + QStringLiteral("/history.json")).value_or(QList<HistoryItem>{});
        }
        return m_history;
    }

    // Of the meetings as they are now.
    Commitments::Current commitments() {
        // Taken before the lock: while the first read makes the list, the dictations' and
        // everything else's calls go on.
        const auto [meetings, generation] = m_meetings.snapshot();
        std::lock_guard lock(m_commitmentsLock);
        const quint64 version = m_folder.version(QStringLiteral("commitments.json"));
        if (!m_commitments || generation != m_commitmentsOf.first || version != m_commitmentsOf.second) {
            m_commitments = Commitments::current(meetings, m_data + QStringLiteral("/commitments.json"));
            m_commitmentsOf = {generation, version};
        }
        return *m_commitments;
    }

    QString inbox() const { return m_data + QStringLiteral("/agent-inbox.json"); }
    // Two clients' proposals queued at once would each rewrite the inbox without the other's.
    std::mutex& inboxLock() { return m_inboxLock; }

private:
    const QString m_data;
    WatchedMeetings m_meetings;
    WatchedFolder m_folder;
    std::mutex m_historyLock;
    std::mutex m_commitmentsLock;
    quint64 m_historySeen = 0;
    QList<HistoryItem> m_history;
    std::optional<Commitments::Current> m_commitments;
    std::pair<quint64, quint64> m_commitmentsOf;
    std::mutex m_inboxLock;
};

} // namespace

MCPServer::Sources MCPServer::appSources() {
    Sources sources;
    const QString data = Folders::appData();
    Folders::ensurePrivateDir(data + QStringLiteral("/Meetings"));
    // This process records and processes nothing: an unfinished meeting is the app's, still going,
    // and shown as it is.
    auto stores = std::make_shared<WatchedStores>(data);
    sources.meetings = [stores] { return stores->meetings().meetings(); };
    sources.meeting = [stores](const QString& id) { return stores->meetings().meeting(id); };
    sources.searchMeetings = [stores](const QString& query, int limit, const QDateTime& now) {
        return stores->meetings().search(query, limit, now);
    };
    sources.storeRead = [stores](bool words) { return stores->meetings().read(words); };
    sources.history = [stores] { return stores->history(); };
    // Current on every call: the user may switch sharing in the app while a client is connected.
    auto preferences = std::make_shared<WatchedPreferences>();
    sources.shareHistory = [preferences] { return preferences->shareHistory(); };
    sources.listCommitments = [preferences, stores](const QJsonObject& arguments, const QList<Meeting>&) {
        return listCommitments(arguments, stores->commitments(), preferences->ticked(),
                               QDateTime::currentDateTime());
    };
    sources.proposeAction = [stores](const QJsonObject& arguments, const QList<Meeting>&,
                                     const QString& client) {
        const QList<Commitments::Item> items = stores->commitments().items;
        std::lock_guard lock(stores->inboxLock());
        return proposeAction(arguments, items, client, stores->inbox());
    };
    // The build's own version, without the updater: this process loads only what serving needs.
    sources.version = QStringLiteral(TALVOREN_VERSION);
    if (sources.version.isEmpty()) sources.version = QStringLiteral("0");
    return sources;
}

} // namespace talvoren

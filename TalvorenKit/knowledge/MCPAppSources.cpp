#include "knowledge/MCPServer.h"

#include "Version.h"

#include "commitments/AgentInbox.h"
#include "meetings/MeetingStore.h"
#include "platform/Folders.h"
#include "platform/Preferences.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <memory>

#include <sys/inotify.h>
#include <unistd.h>

namespace talvoren {

namespace {

// The user's preferences as the app last stored them. The kernel reports every change in their
// folder, so a request costs one read that finds nothing rather than a look at the file; any
// change there (or a report that could not be kept) reads the file again.
class WatchedPreferences {
public:
    WatchedPreferences() : m_preferences(PreferencesDomains::standard()) {
        const QString folder = PreferencesDomains::configFolder();
        if (!QDir(folder).exists()) Folders::ensurePrivateDir(folder);
        m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        constexpr uint32_t changes = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
        if (m_watch >= 0 && ::inotify_add_watch(m_watch, QFile::encodeName(folder).constData(), changes) < 0)
            stopWatching();
    }
    ~WatchedPreferences() { stopWatching(); }
    WatchedPreferences(const WatchedPreferences&) = delete;
    WatchedPreferences& operator=(const WatchedPreferences&) = delete;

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
    // The preferences, read again when they may have changed.
    Preferences& current() {
        if (changed()) {
            m_preferences->sync();
            m_shareHistory = m_preferences->boolValue(QStringLiteral("mcpShareHistory")).value_or(false);
        }
        return *m_preferences;
    }
    bool changed() {
        if (m_watch < 0 || m_stale) {
            m_stale = false;
            return true;
        }
        alignas(inotify_event) char events[4096];
        bool any = false;
        for (;;) {
            const ssize_t n = ::read(m_watch, events, sizeof(events));
            if (n > 0) {
                any = true;
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    // The folder itself went away: its watch is gone, so every call reads again.
                    if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) stopWatching();
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
                if (m_watch < 0) return true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) {
                stopWatching();
                return true;
            }
            return any;
        }
    }
    void stopWatching() {
        if (m_watch >= 0) ::close(m_watch);
        m_watch = -1;
    }

    // Over HTTP the tool list is read on the loop while a tool may read the ticks.
    std::mutex m_lock;
    std::unique_ptr<Preferences> m_preferences;
    int m_watch = -1;
    bool m_stale = true; // nothing read yet
    bool m_shareHistory = false;
};

} // namespace

MCPServer::Sources MCPServer::appSources() {
    Sources sources;
    sources.meetings = [] {
        MeetingStore& store = MeetingStore::shared();
        // This process records and processes nothing: an unfinished meeting is the app's, still going.
        store.marksInterrupted = false;
        store.reload();
        return store.meetings();
    };
    sources.history = [] {
        return HistoryStore::read(Folders::appData() + QStringLiteral("/history.json"))
            .value_or(QList<HistoryItem>{});
    };
    // Current on every call: the user may switch sharing in the app while a client is connected.
    auto preferences = std::make_shared<WatchedPreferences>();
    sources.shareHistory = [preferences] { return preferences->shareHistory(); };
    sources.listCommitments = [preferences](const QJsonObject& arguments, const QList<Meeting>& meetings) {
        return listCommitments(arguments, Commitments::current(meetings),
                               preferences->ticked(), QDateTime::currentDateTime());
    };
    sources.proposeAction = [](const QJsonObject& arguments, const QList<Meeting>& meetings,
                               const QString& client) {
        return proposeAction(arguments, Commitments::current(meetings).items, client, AgentInbox::location());
    };
    // The build's own version, without the updater: this process loads only what serving needs.
    sources.version = QStringLiteral(TALVOREN_VERSION);
    if (sources.version.isEmpty()) sources.version = QStringLiteral("0");
    return sources;
}

} // namespace talvoren

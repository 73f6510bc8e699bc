#include "knowledge/MCPServer.h"

#include "Version.h"

#include "commitments/AgentInbox.h"
#include "meetings/MeetingStore.h"
#include "platform/Folders.h"
#include "platform/Preferences.h"

#include <memory>

namespace talvoren {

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
    // Read again on every call: the user may switch sharing in the app while a client is connected.
    auto preferences = std::shared_ptr<Preferences>(PreferencesDomains::standard());
    sources.shareHistory = [preferences] {
        preferences->sync();
        return preferences->boolValue(QStringLiteral("mcpShareHistory")).value_or(false);
    };
    sources.listCommitments = [preferences](const QJsonObject& arguments, const QList<Meeting>& meetings) {
        preferences->sync();
        return listCommitments(arguments, Commitments::current(meetings), Commitments::ticked(*preferences),
                               QDateTime::currentDateTime());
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

#pragma once

#include "knowledge/Knowledge.h"
#include "meetings/Meeting.h"
#include "platform/linux/FolderWatch.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace talvoren {

// The meetings folder as a process that only reads it sees it: read whole once, then again only
// where the kernel reports a change (a meeting's folder made, written or removed), so that a tool
// call costs what it asks for rather than a read of every meeting. Each meeting is kept without
// its transcript, read again from its file when asked for, and with the terms the keyword search
// counts, so that a search looks up terms rather than reading every text. Where the folder
// cannot be watched, every call reads it whole, as without a watch. Thread-safe.
class WatchedMeetings {
public:
    explicit WatchedMeetings(QString root);

    // Every readable meeting, newest first, without transcripts.
    QList<Meeting> meetings();
    // One meeting as stored, its transcript included; none when there is no such meeting.
    std::optional<Meeting> meeting(const QString& id);
    // What Knowledge::search finds among the meetings, without reading their texts again.
    QList<Knowledge::Hit> search(const QString& query, int limit, const QDateTime& now);
    // The meetings and a number that moves whenever they change, taken together.
    std::pair<QList<Meeting>, quint64> snapshot();

private:
    // A term's id and its weight in one meeting, sorted by id.
    using Terms = std::vector<std::pair<quint32, float>>;
    struct Record {
        Meeting meeting;
        Terms terms;
    };

    void refresh();
    void rescan();
    void reread(const QString& entry);
    void watchEntry(const QString& entry);
    void forgetWatches();
    Terms termsOf(const Meeting& meeting);

    const QString m_root;
    std::mutex m_lock;
    FolderWatch m_watch;
    int m_rootWatch = -1;
    bool m_scanned = false;
    QHash<int, QString> m_entryOfWatch;
    QHash<QString, int> m_watchOfEntry;
    // Folders whose changes cannot be watched (the kernel has no watches left): read on every call.
    QSet<QString> m_unwatched;
    std::map<QString, Record> m_records;  // by id
    QList<Meeting> m_list;                // newest first
    std::vector<const Record*> m_ordered; // the records of m_list, in its order
    QHash<QString, quint32> m_termIds;
    quint64 m_generation = 0;
    bool m_changed = false;
};

} // namespace talvoren

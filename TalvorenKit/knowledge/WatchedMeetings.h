#pragma once

#include "knowledge/Knowledge.h"
#include "meetings/Meeting.h"
#include "platform/linux/FolderWatch.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace talvoren {

// The meetings folder as a process that only reads it sees it: read whole once, then again only
// where the kernel reports a change (a meeting's folder made, written or removed), so that a tool
// call costs what it asks for rather than a read of every meeting. Each meeting is kept without
// its transcript, read again from its file when asked for, and with the terms the keyword search
// counts, so that a search looks up terms rather than reading every text. Where the folder
// cannot be watched, every call reads it whole, as without a watch. Thread-safe.
//
// The first read runs on a thread of its own from the start, in two passes: the meetings, then
// their words. A call waits only for the pass it needs, and holds nothing meanwhile: one meeting
// is read from its file while the list is still being made, the list is there before the words,
// and only a search waits for the words.
class WatchedMeetings {
public:
    explicit WatchedMeetings(QString root);
    ~WatchedMeetings();
    WatchedMeetings(const WatchedMeetings&) = delete;
    WatchedMeetings& operator=(const WatchedMeetings&) = delete;

    // Every readable meeting, newest first, without transcripts.
    QList<Meeting> meetings();
    // One meeting as stored, its transcript included; none when there is no such meeting.
    std::optional<Meeting> meeting(const QString& id);
    // What Knowledge::search finds among the meetings, without reading their texts again.
    QList<Knowledge::Hit> search(const QString& query, int limit, const QDateTime& now);
    // Whether the first read has made the list (and with `words`, has ended, words and all).
    bool read(bool words);
    // The meetings and a number that moves whenever they change, taken together.
    std::pair<QList<Meeting>, quint64> snapshot();

private:
    // A term's id and its weight in one meeting, sorted by id.
    using Terms = std::vector<std::pair<quint32, float>>;
    // Looks up a term by a view of it, without a text made for each.
    struct TermHash {
        using is_transparent = void;
        size_t operator()(QStringView term) const noexcept { return qHash(term); }
    };
    struct TermEqual {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
    };
    // The terms of one meeting as words, made without the lock: views into its own lower-cased
    // texts, which it keeps (moving it keeps them where they are).
    struct Weights {
        QString texts[3];
        std::deque<QString> apart; // words that are no run of one text's characters
        std::unordered_map<QStringView, float, TermHash, TermEqual> of;
    };
    struct Record {
        Meeting meeting;
        Terms terms;
        quint64 read = 0; // when it was stored, in m_reads
    };
    // How far the first read has come.
    enum class Stage { reading, listed, indexed };

    // The first read, on its own thread.
    void build();
    // Waits, the lock let go meanwhile, until the first read has come to `stage`.
    void await(std::unique_lock<std::mutex>& lock, Stage stage);
    void refresh();
    void rescan();
    void reread(const QString& entry);
    void watchEntry(const QString& entry);
    void forgetWatches();
    // The list newest first, from the records.
    void order();
    Terms termsOf(const Meeting& meeting) { return idsOf(weightsOf(meeting)); }
    static Weights weightsOf(const Meeting& meeting);
    Terms idsOf(const Weights& weights);

    const QString m_root;
    std::mutex m_lock;
    std::condition_variable m_staged;
    Stage m_stage = Stage::reading;
    std::atomic<bool> m_stopping{false};
    quint64 m_reads = 0;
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
    std::unordered_map<QString, quint32, TermHash, TermEqual> m_termIds;
    quint64 m_generation = 0;
    bool m_changed = false;
    // Last: it starts once everything above is made.
    std::thread m_builder;
};

} // namespace talvoren

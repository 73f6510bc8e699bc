#include "knowledge/WatchedMeetings.h"

#include "meetings/MeetingStore.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

#include <sys/inotify.h>

namespace talvoren {

namespace {

constexpr std::uint32_t folderChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// A record is written whole beside its place and moved there; a write in place closes it.
constexpr std::uint32_t recordChanges = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
const QString recordName = QStringLiteral("meeting.json");

} // namespace

WatchedMeetings::WatchedMeetings(QString root) : m_root(std::move(root)) {
    m_builder = std::thread([this] { build(); });
}

WatchedMeetings::~WatchedMeetings() {
    m_stopping = true;
    m_builder.join();
}

void WatchedMeetings::build() {
    {
        std::lock_guard lock(m_lock);
        m_scanned = true;
        // Watched before it is listed, so that nothing made after the listing is missed.
        m_rootWatch = m_watch.add(m_root, folderChanges);
    }
    QStringList entries;
    for (const QString& entry : QDir(m_root).entryList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort))
        if (Meeting::isSafeId(entry)) entries << entry;
    // The meetings, each watched before it is read, so that a write after the read is seen. The
    // files are read without the lock: the calls that need no list go on meanwhile.
    for (const QString& entry : std::as_const(entries)) {
        if (m_stopping) return;
        {
            std::lock_guard lock(m_lock);
            watchEntry(entry);
        }
        std::optional<Meeting> meeting = MeetingStore::readRecord(m_root, entry);
        if (!meeting) continue;
        meeting->transcript = MeetingText();
        std::lock_guard lock(m_lock);
        m_records[entry] = Record{std::move(*meeting), {}, ++m_reads};
    }
    {
        std::lock_guard lock(m_lock);
        order();
        m_stage = Stage::listed;
    }
    m_staged.notify_all();
    // Their words: each read again, its words counted without the lock. A meeting a call read
    // again meanwhile, as it changed, keeps what that read found.
    bool changed = false;
    for (const QString& entry : std::as_const(entries)) {
        if (m_stopping) return;
        quint64 seen = 0;
        {
            std::lock_guard lock(m_lock);
            const auto kept = m_records.find(entry);
            if (kept == m_records.end()) continue;
            seen = kept->second.read;
        }
        std::optional<Meeting> meeting = MeetingStore::readRecord(m_root, entry);
        if (!meeting) continue;
        const Weights weights = weightsOf(*meeting);
        meeting->transcript = MeetingText();
        std::lock_guard lock(m_lock);
        const auto kept = m_records.find(entry);
        if (kept == m_records.end() || kept->second.read != seen) continue;
        changed = changed || !(kept->second.meeting == *meeting);
        kept->second = Record{std::move(*meeting), idsOf(weights), ++m_reads};
    }
    {
        std::lock_guard lock(m_lock);
        if (changed) order();
        m_stage = Stage::indexed;
    }
    m_staged.notify_all();
}

bool WatchedMeetings::read(bool words) {
    std::lock_guard lock(m_lock);
    return m_stage >= (words ? Stage::indexed : Stage::listed);
}

void WatchedMeetings::await(std::unique_lock<std::mutex>& lock, Stage stage) {
    m_staged.wait(lock, [&] { return m_stage >= stage; });
}

QList<Meeting> WatchedMeetings::meetings() {
    std::unique_lock lock(m_lock);
    await(lock, Stage::listed);
    refresh();
    return m_list;
}

std::pair<QList<Meeting>, quint64> WatchedMeetings::snapshot() {
    std::unique_lock lock(m_lock);
    await(lock, Stage::listed);
    refresh();
    return {m_list, m_generation};
}

std::optional<Meeting> WatchedMeetings::meeting(const QString& id) {
    std::optional<Meeting> kept;
    {
        std::lock_guard lock(m_lock);
        // Before the list is made, the one meeting asked for is read from its file alone.
        if (m_stage == Stage::reading) return MeetingStore::readRecord(m_root, id);
        refresh();
        const auto found = m_records.find(id);
        if (found == m_records.end()) return std::nullopt;
        kept = found->second.meeting;
    }
    // The one file, read outside the lock: the others' calls go on meanwhile.
    if (auto whole = MeetingStore::readRecord(m_root, id)) return whole;
    return kept;
}

QList<Knowledge::Hit> WatchedMeetings::search(const QString& query, int limit, const QDateTime& now) {
    std::unique_lock lock(m_lock);
    await(lock, Stage::indexed);
    refresh();
    std::vector<quint32> asked;
    bool anyTerms = false;
    for (const QString& term : Knowledge::terms(query)) {
        anyTerms = true;
        // A term no meeting has adds nothing; each term counts once however often it is asked.
        if (const auto id = m_termIds.find(QStringView(term)); id != m_termIds.end())
            asked.push_back(id->second);
    }
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    return Knowledge::rank(m_list, limit, now, anyTerms, [&](qsizetype i) {
        const Terms& terms = m_ordered[size_t(i)]->terms;
        double base = 0;
        for (const quint32 id : asked) {
            const auto at = std::lower_bound(terms.begin(), terms.end(), std::make_pair(id, 0.0f),
                                             [](const auto& a, const auto& b) { return a.first < b.first; });
            if (at != terms.end() && at->first == id) base += double(at->second);
        }
        return base;
    });
}

void WatchedMeetings::refresh() {
    m_changed = false;
    if (!m_scanned || m_rootWatch < 0) {
        rescan();
    } else {
        bool lost = false;
        QSet<QString> dirty = m_unwatched;
        for (const FolderWatch::Event& event : m_watch.take(lost)) {
            if (event.watch == m_rootWatch) {
                if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
                    lost = true;
                else if (!event.name.isEmpty())
                    dirty.insert(event.name);
                continue;
            }
            const auto entry = m_entryOfWatch.constFind(event.watch);
            if (entry == m_entryOfWatch.constEnd()) continue;
            if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // Its watch goes with it; a folder of that name made later gets a new one.
                const QString name = *entry;
                m_watch.remove(event.watch);
                m_watchOfEntry.remove(name);
                m_entryOfWatch.remove(event.watch);
                dirty.insert(name);
            } else if (event.name == recordName) {
                dirty.insert(*entry);
            }
        }
        if (lost) {
            rescan();
        } else {
            for (const QString& entry : std::as_const(dirty))
                reread(entry);
        }
    }
    if (m_changed) order();
}

void WatchedMeetings::order() {
    ++m_generation;
    std::vector<const Record*> ordered;
    ordered.reserve(m_records.size());
    for (const auto& [id, record] : m_records)
        ordered.push_back(&record);
    std::stable_sort(ordered.begin(), ordered.end(), [](const Record* a, const Record* b) {
        if (a->meeting.date != b->meeting.date) return a->meeting.date > b->meeting.date;
        return a->meeting.id > b->meeting.id;
    });
    QList<Meeting> list;
    list.reserve(qsizetype(ordered.size()));
    for (const Record* record : ordered)
        list << record->meeting;
    m_list.swap(list);
    m_ordered.swap(ordered);
}

void WatchedMeetings::rescan() {
    m_scanned = true;
    m_changed = true;
    if (m_rootWatch < 0) {
        forgetWatches();
        // Watched before it is listed, so that nothing made after the listing is missed.
        m_rootWatch = m_watch.add(m_root, folderChanges);
    }
    QSet<QString> present;
    for (const QString& entry : QDir(m_root).entryList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort)) {
        if (!Meeting::isSafeId(entry)) continue;
        present.insert(entry);
        reread(entry);
    }
    for (auto it = m_records.begin(); it != m_records.end();)
        it = present.contains(it->first) ? std::next(it) : m_records.erase(it);
}

void WatchedMeetings::forgetWatches() {
    for (auto it = m_entryOfWatch.cbegin(); it != m_entryOfWatch.cend(); ++it)
        m_watch.remove(it.key());
    m_entryOfWatch.clear();
    m_watchOfEntry.clear();
    m_unwatched.clear();
    bool lost = false;
    (void)m_watch.take(lost);
}

void WatchedMeetings::watchEntry(const QString& entry) {
    if (m_rootWatch < 0 || m_watchOfEntry.contains(entry)) return;
    const int watch = m_watch.add(m_root + QLatin1Char('/') + entry, recordChanges);
    if (watch < 0) {
        // Not a folder (nothing to read then), or no watches left: looked at again on every call.
        if (QFileInfo(m_root + QLatin1Char('/') + entry).isDir()) m_unwatched.insert(entry);
        return;
    }
    m_unwatched.remove(entry);
    m_watchOfEntry.insert(entry, watch);
    m_entryOfWatch.insert(watch, entry);
}

void WatchedMeetings::reread(const QString& entry) {
    if (!Meeting::isSafeId(entry)) return;
    // Watched before it is read, so that a write after the read is seen.
    watchEntry(entry);
    std::optional<Meeting> meeting = MeetingStore::readRecord(m_root, entry);
    const auto kept = m_records.find(entry);
    if (!meeting) {
        if (kept == m_records.end()) return;
        m_records.erase(kept);
        m_changed = true;
        return;
    }
    Terms terms = termsOf(*meeting);
    // Read again from its file when asked for; the largest part of a record by far.
    meeting->transcript = MeetingText();
    if (kept != m_records.end() && kept->second.meeting == *meeting && kept->second.terms == terms) return;
    m_records[entry] = Record{std::move(*meeting), std::move(terms), ++m_reads};
    m_changed = true;
}

WatchedMeetings::Weights WatchedMeetings::weightsOf(const Meeting& meeting) {
    Weights weights;
    if (meeting.status != Meeting::Status::ready) return weights;
    weights.texts[0] = meeting.title.toLower();
    weights.texts[1] = meeting.notes.text().toLower();
    weights.texts[2] = meeting.transcript.text().toLower();
    // Counted in the order the search over whole texts counts them, so each sum is the same.
    const float of[3] = {4.0f, 2.0f, 0.5f};
    for (int i = 0; i < 3; ++i) {
        const QString& text = weights.texts[i];
        Knowledge::forEachTerm(text, [&](QStringView term) {
            auto found = weights.of.find(term);
            if (found == weights.of.end()) {
                const bool within = term.data() >= text.data() && term.data() < text.data() + text.size();
                const QStringView kept =
                    within ? term : QStringView(weights.apart.emplace_back(term.toString()));
                found = weights.of.emplace(kept, 0.0f).first;
            }
            found->second += of[i];
        });
    }
    return weights;
}

WatchedMeetings::Terms WatchedMeetings::idsOf(const Weights& weights) {
    Terms terms;
    terms.reserve(weights.of.size());
    for (const auto& [term, weight] : weights.of) {
        auto id = m_termIds.find(term);
        if (id == m_termIds.end()) id = m_termIds.emplace(term.toString(), quint32(m_termIds.size())).first;
        terms.emplace_back(id->second, weight);
    }
    std::sort(terms.begin(), terms.end());
    return terms;
}

} // namespace talvoren

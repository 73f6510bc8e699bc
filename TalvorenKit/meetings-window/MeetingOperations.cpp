/*
 * Keeps one registry of running operations for a store and uses tokens to tell a current result
 * from a late one. begin() hands a token out, finish() accepts it only while it is still the
 * stored one, and cancel() drops the entry, so a finish() that comes afterwards returns false.
 */
#include "meetings-window/MeetingOperations.h"

#include "meetings/MeetingStore.h"

namespace talvoren {

MeetingOperations::MeetingOperations(MeetingStore& store) {
    // A deleted meeting's operation is over: what it brings back belongs to no meeting.
    connect(&store, &MeetingStore::removed, this, &MeetingOperations::cancel);
}

MeetingOperations& MeetingOperations::of(MeetingStore& store) {
    static QHash<const MeetingStore*, MeetingOperations*> made;
    if (MeetingOperations* found = made.value(&store)) return *found;
    auto* operations = new MeetingOperations(store);
    made.insert(&store, operations);
    // The entry leaves the map before the object is deleted, so a later store at the same address
    // gets a new one.
    connect(&store, &QObject::destroyed, [operations, key = &store] {
        made.remove(key);
        delete operations;
    });
    return *operations;
}

quint64 MeetingOperations::begin(const QString& id, const QString& status) {
    // Replaces an earlier entry for the id: after tokens 1 and 2, finish() with 1 returns false.
    m_running.insert(id, Running{++m_last, status});
    Q_EMIT changed(id);
    return m_last;
}

bool MeetingOperations::finish(const QString& id, quint64 token, const std::optional<QString>& failure) {
    const auto it = m_running.constFind(id);
    if (it == m_running.constEnd() || it->token != token) return false;
    // Erased before the signals go out, so a slot that asks running() already finds nothing.
    m_running.erase(it);
    if (failure) Q_EMIT failed(id, *failure);
    Q_EMIT changed(id);
    return true;
}

void MeetingOperations::cancel(const QString& id) {
    if (m_running.remove(id) > 0) Q_EMIT changed(id);
}

std::optional<QString> MeetingOperations::running(const QString& id) const {
    const auto it = m_running.constFind(id);
    if (it == m_running.constEnd()) return std::nullopt;
    return it->status;
}

} // namespace talvoren

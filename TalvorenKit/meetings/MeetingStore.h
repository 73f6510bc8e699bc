#pragma once

#include "meetings/Meeting.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace talvoren {

// The meetings folder: one folder per meeting, named by its id, holding "meeting.json" and the
// audio tracks. The single owner of those folders and of the in-memory list every screen reads.
//
// Thread-safe: the processing saves from its worker thread while views read on the main thread.
// `meetingsChanged` is emitted on the thread that made the change; connect with a queued
// connection from another thread. Ids that could leave the folder are refused everywhere.
class MeetingStore final : public QObject {
    Q_OBJECT
public:
    // A day-long meeting's transcript, timings and notes come to a few megabytes; a record past
    // this is left out of the list as unreadable, and left on disk.
    static constexpr qint64 maxRecordBytes = 64 * 1024 * 1024;

    explicit MeetingStore(const QString& root, QObject* parent = nullptr);

    // The app's store on <app data>/Meetings.
    static MeetingStore& shared();

    QString root() const { return m_root; }
    // Newest first after every reload().
    QList<Meeting> meetings() const;
    // The first listed meeting with that id.
    std::optional<Meeting> meeting(const QString& id) const;

    // Writes the folder (0700) and "meeting.json" (0600, atomically), then lists the meeting: in
    // place when its id is listed, else at the top. False when the id is unsafe (nothing happens)
    // or the record could not be written (the list still shows it until the next reload).
    bool save(const Meeting& meeting);
    // Removes the meeting's folder and every listed entry with its id; never anything outside.
    void remove(const Meeting& meeting);
    // Saves the meeting as stored now with `change` made to it, and returns what was saved; nothing
    // when it is no longer stored (deleted meanwhile, here or by another program): a result that
    // comes back for a meeting the user removed never brings it back. Main thread.
    std::optional<Meeting> update(const QString& id, const std::function<void(Meeting&)>& change);
    // Rebuilds the list from the folders on disk.
    void reload();
    // The record of the folder `entry` below `root`, as reload() reads it: none when the folder
    // holds none, or a damaged one (which is reported to the user).
    static std::optional<Meeting> readRecord(const QString& root, const QString& entry);
    // <root>/<id>, or empty for an unsafe id. Nothing is created or checked.
    QString folder(const QString& id) const;
    bool hasAudio(const QString& id) const;
    // Removes "you.m4a" and then "them.m4a"; each removal on its own.
    void deleteAudio(const QString& id);

    // The id of the meeting being recorded now, for reload(); set by the recording's owner.
    std::function<std::optional<QString>()> currentRecording;
    // False in a process that only reads meetings (the MCP server): it cannot know what the app
    // is recording or processing, so reload() leaves unfinished records as they are.
    bool marksInterrupted = true;

Q_SIGNALS:
    void meetingsChanged();
    // remove() took the meeting away; emitted before meetingsChanged.
    void removed(const QString& id);

private:
    QString m_root;
    mutable std::mutex m_mutex;
    QList<Meeting> m_meetings;
};

// The ids of meetings being processed right now, in memory only.
namespace ProcessingRegistry {
// False when the id is already being processed: one run per meeting at a time.
bool insert(const QString& id);
void remove(const QString& id);
bool contains(const QString& id);
QSet<QString> active();
} // namespace ProcessingRegistry

} // namespace talvoren

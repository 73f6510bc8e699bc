#pragma once

#include "platform/linux/FolderWatch.h"

#include <QHash>
#include <QString>

#include <mutex>

namespace talvoren {

// A folder whose files a reader keeps in memory: each file name has a version that moves whenever
// the kernel reports a change to that file, so the reader reads it again only then. While the
// folder cannot be watched (it is missing, or went away) every look moves every version, and the
// reader reads each time, as it would without a watch. Thread-safe.
class WatchedFolder {
public:
    explicit WatchedFolder(QString folder);

    // The version of the file `name` in the folder, or of anything in it for an empty name; never 0.
    quint64 version(const QString& name = {});

private:
    void look();

    const QString m_folder;
    std::mutex m_lock;
    FolderWatch m_watch;
    int m_watched = -1;
    quint64 m_clock = 0;
    quint64 m_everything = 0;          // when everything last may have changed
    quint64 m_anything = 0;            // when a file last changed
    QHash<QString, quint64> m_changed; // of the names asked for
};

} // namespace talvoren

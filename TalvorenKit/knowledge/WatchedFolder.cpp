#include "knowledge/WatchedFolder.h"

#include <algorithm>

#include <sys/inotify.h>

namespace talvoren {

namespace {

constexpr std::uint32_t changes = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

WatchedFolder::WatchedFolder(QString folder) : m_folder(std::move(folder)) {}

quint64 WatchedFolder::version(const QString& name) {
    std::lock_guard lock(m_lock);
    look();
    if (m_watched < 0) return ++m_clock;
    if (name.isEmpty()) return std::max(m_everything, m_anything);
    // Only the names asked for are followed: the others come and go (the writers' temporary files).
    auto followed = m_changed.find(name);
    if (followed == m_changed.end()) followed = m_changed.insert(name, m_everything);
    return std::max(m_everything, *followed);
}

void WatchedFolder::look() {
    if (m_watched < 0) {
        // The watch comes before the reader's next read, so nothing written after it is missed.
        m_watched = m_watch.add(m_folder, changes);
        if (m_watched >= 0) m_everything = ++m_clock;
        return;
    }
    bool lost = false;
    for (const FolderWatch::Event& event : m_watch.take(lost)) {
        // The folder itself went: its watch is gone, and the next look sets up another.
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
            m_watch.remove(m_watched);
            m_watched = -1;
            lost = true;
            continue;
        }
        m_anything = ++m_clock;
        if (const auto followed = m_changed.find(event.name); followed != m_changed.end())
            *followed = m_clock;
    }
    if (lost) m_everything = ++m_clock;
}

} // namespace talvoren

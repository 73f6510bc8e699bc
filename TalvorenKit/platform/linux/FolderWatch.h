#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace talvoren {

// The kernel's reports of what changes in a few folders (inotify), read without waiting, so that
// a reader looks again only at what changed. Not thread-safe: its owner keeps it under a lock.
class FolderWatch {
public:
    struct Event {
        int watch = -1;
        std::uint32_t mask = 0; // IN_* bits
        QString name;           // the file within the folder; empty for the folder itself
    };

    FolderWatch();
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // A watch on `folder` for the IN_* events of `mask`; -1 when the kernel refuses it (no such
    // folder, no watches left, no inotify at all).
    int add(const QString& folder, std::uint32_t mask);
    void remove(int watch);
    // The reports since the last call. `lost` is set when some could not be kept (the kernel's
    // queue ran over, or reading failed): then anything may have changed.
    std::vector<Event> take(bool& lost);

private:
    int m_fd = -1;
};

} // namespace talvoren

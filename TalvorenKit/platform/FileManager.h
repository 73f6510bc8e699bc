#pragma once

#include <QString>

namespace talvoren {

// The desktop's file manager, for "show in folder" actions.
//
// Contract: main thread. Calls return at once and report nothing: when no file manager can
// select the item, its folder is opened instead, and when nothing at all can be opened the
// request is dropped.
class FileManager {
public:
    virtual ~FileManager() = default;

    // Opens the folder that holds `filePath` with that file selected.
    virtual void showItem(const QString& filePath) = 0;
    virtual void openFolder(const QString& folderPath) = 0;
};

namespace FileManagers {
// The session's file manager (freedesktop FileManager1), else the default folder handler.
FileManager& system();
} // namespace FileManagers

} // namespace talvoren

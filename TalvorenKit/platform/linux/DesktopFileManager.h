#pragma once

#include "platform/FileManager.h"

namespace talvoren {

// Selects files through the org.freedesktop.FileManager1 D-Bus service; without one (or when it
// refuses) opens the folder with the desktop's default handler.
class DesktopFileManager final : public FileManager {
public:
    void showItem(const QString& filePath) override;
    void openFolder(const QString& folderPath) override;
};

} // namespace talvoren

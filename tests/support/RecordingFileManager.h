#pragma once

#include "platform/FileManager.h"

#include <QStringList>

namespace talvoren::testing {

// Remembers what it was asked to show, as "item:<path>" or "folder:<path>".
class RecordingFileManager final : public FileManager {
public:
    void showItem(const QString& filePath) override { requests << QStringLiteral("item:") + filePath; }
    void openFolder(const QString& folderPath) override {
        requests << QStringLiteral("folder:") + folderPath;
    }

    QStringList requests;
};

} // namespace talvoren::testing

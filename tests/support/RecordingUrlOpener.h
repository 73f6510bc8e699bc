#pragma once

#include "platform/UrlOpener.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace talvoren::testing {

// Records what would have been handed to the desktop; `accepts` decides the answer.
class RecordingUrlOpener final : public UrlOpener {
public:
    QList<QUrl> urls;
    QStringList applications;
    bool accepts = true;

    bool openUrl(const QUrl& url) override {
        urls << url;
        return accepts;
    }
    bool launchApplication(const QString& desktopFile) override {
        applications << desktopFile;
        return accepts;
    }
};

} // namespace talvoren::testing

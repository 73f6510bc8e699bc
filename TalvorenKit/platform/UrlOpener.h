#pragma once

#include <QString>
#include <QUrl>

namespace talvoren {

// Hands addresses and applications to the desktop: a URL to its default handler (the browser,
// the mail application for "mailto:"), an application through its desktop entry.
//
// Contract: main thread. Both calls return at once, without waiting for the other program, and
// say only whether the desktop accepted the request.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    virtual bool openUrl(const QUrl& url) = 0;
    // Launches the application a desktop entry (".desktop" file) describes.
    virtual bool launchApplication(const QString& desktopFile) = 0;
};

namespace UrlOpeners {
// The desktop's handlers (xdg-open through Qt) and GIO's desktop-entry launcher.
UrlOpener& system();
} // namespace UrlOpeners

} // namespace talvoren

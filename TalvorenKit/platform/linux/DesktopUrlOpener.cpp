/*
 * Opens URLs through Qt and starts applications from their desktop files through GIO.
 */
#include "platform/UrlOpener.h"

#include "platform/SystemLibraries.h"

#include <QDesktopServices>
#include <QFile>

// GLib names a struct member "signals", which Qt's keyword would replace.
#undef signals
#include <gio/gdesktopappinfo.h>
// Puts Qt's keyword back for the code after the GIO header.
#define signals Q_SIGNALS

namespace talvoren {

namespace {

class DesktopUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    bool launchApplication(const QString& desktopFile) override {
        // Runs before the first GIO call of this method.
        SystemLibraries::prepare();
        GDesktopAppInfo* info =
            g_desktop_app_info_new_from_filename(QFile::encodeName(desktopFile).constData());
        // Null when the file cannot be loaded as a desktop file; there is nothing to release then.
        if (!info) return false;
        // GIO fills this in when the launch fails. The caller learns only the boolean, so the
        // error is just freed.
        GError* error = nullptr;
        const gboolean launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        if (error) g_error_free(error);
        g_object_unref(info);
        return launched;
    }
};

} // namespace

UrlOpener& UrlOpeners::system() {
    static DesktopUrlOpener opener;
    return opener;
}

} // namespace talvoren

#include "platform/SettingsPanes.h"

#include <QUrl>

namespace talvoren::SettingsPanes {

namespace {

enum class Pane { microphone, accessibility, speech, keyboard };

std::optional<Pane> paneOf(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("x-apple.systempreferences")) return std::nullopt;
    const QString where = url.path();
    const QString query = url.query();
    if (where == QLatin1String("com.apple.preference.security")) {
        if (query == QLatin1String("Privacy_Microphone")) return Pane::microphone;
        if (query == QLatin1String("Privacy_Accessibility")) return Pane::accessibility;
        if (query == QLatin1String("Privacy_SpeechRecognition")) return Pane::speech;
        return std::nullopt;
    }
    if (where == QLatin1String("com.apple.Keyboard-Settings.extension")) return Pane::keyboard;
    return std::nullopt;
}

struct Desktop {
    const char* name;
    const char* program;
    // Arguments per pane, in Pane order; null where the desktop has no such page.
    const char* panes[4];
};

// Speech recognition needs no grant on these desktops, so none has a page for it.
const Desktop desktops[] = {
    {"GNOME", "gnome-control-center", {"sound", "universal-access", nullptr, "keyboard"}},
    {"Unity", "gnome-control-center", {"sound", "universal-access", nullptr, "keyboard"}},
    {"KDE", "systemsettings", {"kcm_pulseaudio", "kcm_access", nullptr, "kcm_keyboard"}},
};

} // namespace

std::optional<Command> command(const QString& link, const QString& currentDesktop,
                               const std::function<bool(const QString&)>& installed) {
    const auto pane = paneOf(link);
    if (!pane) return std::nullopt;
    const auto index = static_cast<int>(*pane);
    for (const QString& name : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        for (const auto& desktop : desktops) {
            if (name.compare(QLatin1String(desktop.name), Qt::CaseInsensitive) != 0) continue;
            const QString program = QString::fromLatin1(desktop.program);
            if (desktop.panes[index] && installed(program))
                return Command{program, {QString::fromLatin1(desktop.panes[index])}};
        }
    }
    // Any desktop: the sound server's own mixer shows the input devices.
    if (*pane == Pane::microphone && installed(QStringLiteral("pavucontrol")))
        return Command{QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}};
    return std::nullopt;
}

} // namespace talvoren::SettingsPanes

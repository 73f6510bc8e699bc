/*
 * Translates a macOS System Settings link into the desktop program that shows the matching page,
 * or into text telling the user what to open by hand. Both entry points first reduce the link to a
 * Pane, and a link that gives none yields nothing from either. command() then walks one ordered
 * table, where a row must fit the pane, the running desktop and the caller's installed test.
 * advice() looks at neither the desktop nor the table, so its wording has to hold on any desktop.
 * Nothing here starts a program or keeps state between calls.
 */
#include "platform/SettingsPanes.h"

#include <QUrl>

namespace talvoren::SettingsPanes {

namespace {

// `output` is where call audio is captured from: the monitor of the output device.
enum class Pane { microphone, soundInput, output, accessibility, speech, keyboard };

// The page identifier is read as the URL's path, so it must follow the scheme's colon directly:
// after "//" it would be parsed as the host and match nothing. Path and query are compared whole
// and case-sensitively.
std::optional<Pane> paneOf(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("x-apple.systempreferences")) return std::nullopt;
    const QString where = url.path();
    const QString query = url.query();
    if (where == QLatin1String("com.apple.preference.security")) {
        if (query == QLatin1String("Privacy_Microphone")) return Pane::microphone;
        if (query == QLatin1String("Privacy_Accessibility")) return Pane::accessibility;
        if (query == QLatin1String("Privacy_SpeechRecognition")) return Pane::speech;
        // Call audio comes from the output device's monitor here, so the screen-capture page leads
        // to the output settings.
        if (query == QLatin1String("Privacy_ScreenCapture")) return Pane::output;
        // An unknown privacy page gives no pane, unlike the sound page below, which has a default.
        return std::nullopt;
    }
    // Any query but "output", even a missing one, means the input side.
    if (where == QLatin1String("com.apple.Sound-Settings.extension"))
        return query == QLatin1String("output") ? Pane::output : Pane::soundInput;
    if (where == QLatin1String("com.apple.Keyboard-Settings.extension")) return Pane::keyboard;
    return std::nullopt;
}

bool isSound(Pane pane) {
    return pane == Pane::microphone || pane == Pane::soundInput || pane == Pane::output;
}

// One way to show one pane on one desktop. Several rows may share both, as KDE's three programs
// do; their order is then the order of fallback.
struct Choice {
    const char* desktop; // null: any desktop
    Pane pane;
    const char* program;
    const char* arguments[2]; // up to two, null after the last
};

// In order of preference; the first installed one for the running desktop wins. A desktop built
// on another names both (Budgie:GNOME): its own program comes first. Speech recognition needs no
// grant on these desktops, so none has a page for it.
const Choice choices[] = {
    {"Budgie", Pane::microphone, "budgie-control-center", {"sound"}},
    {"Budgie", Pane::soundInput, "budgie-control-center", {"sound"}},
    {"Budgie", Pane::output, "budgie-control-center", {"sound"}},
    {"Budgie", Pane::accessibility, "budgie-control-center", {"universal-access"}},
    {"Budgie", Pane::keyboard, "budgie-control-center", {"keyboard"}},
    {"GNOME", Pane::microphone, "gnome-control-center", {"sound"}},
    {"GNOME", Pane::soundInput, "gnome-control-center", {"sound"}},
    {"GNOME", Pane::output, "gnome-control-center", {"sound"}},
    {"GNOME", Pane::accessibility, "gnome-control-center", {"universal-access"}},
    {"GNOME", Pane::keyboard, "gnome-control-center", {"keyboard"}},
    {"Unity", Pane::microphone, "gnome-control-center", {"sound"}},
    {"Unity", Pane::soundInput, "gnome-control-center", {"sound"}},
    {"Unity", Pane::output, "gnome-control-center", {"sound"}},
    {"Unity", Pane::accessibility, "gnome-control-center", {"universal-access"}},
    {"Unity", Pane::keyboard, "gnome-control-center", {"keyboard"}},
    {"KDE", Pane::microphone, "systemsettings", {"kcm_pulseaudio"}},
    {"KDE", Pane::soundInput, "systemsettings", {"kcm_pulseaudio"}},
    {"KDE", Pane::output, "systemsettings", {"kcm_pulseaudio"}},
    {"KDE", Pane::accessibility, "systemsettings", {"kcm_access"}},
    {"KDE", Pane::keyboard, "systemsettings", {"kcm_keyboard"}},
    {"KDE", Pane::microphone, "kcmshell6", {"kcm_pulseaudio"}},
    {"KDE", Pane::soundInput, "kcmshell6", {"kcm_pulseaudio"}},
    {"KDE", Pane::output, "kcmshell6", {"kcm_pulseaudio"}},
    {"KDE", Pane::accessibility, "kcmshell6", {"kcm_access"}},
    {"KDE", Pane::keyboard, "kcmshell6", {"kcm_keyboard"}},
    {"KDE", Pane::microphone, "kcmshell5", {"kcm_pulseaudio"}},
    {"KDE", Pane::soundInput, "kcmshell5", {"kcm_pulseaudio"}},
    {"KDE", Pane::output, "kcmshell5", {"kcm_pulseaudio"}},
    {"KDE", Pane::accessibility, "kcmshell5", {"kcm_access"}},
    {"KDE", Pane::keyboard, "kcmshell5", {"kcm_keyboard"}},
    // Cinnamon's settings open on the tab named after the module.
    {"X-Cinnamon", Pane::microphone, "cinnamon-settings", {"sound", "--tab=input"}},
    {"X-Cinnamon", Pane::soundInput, "cinnamon-settings", {"sound", "--tab=input"}},
    {"X-Cinnamon", Pane::output, "cinnamon-settings", {"sound", "--tab=output"}},
    {"X-Cinnamon", Pane::accessibility, "cinnamon-settings", {"accessibility"}},
    {"X-Cinnamon", Pane::keyboard, "cinnamon-settings", {"keyboard"}},
    {"MATE", Pane::microphone, "mate-volume-control", {"--page=input"}},
    {"MATE", Pane::soundInput, "mate-volume-control", {"--page=input"}},
    {"MATE", Pane::output, "mate-volume-control", {"--page=output"}},
    {"MATE", Pane::accessibility, "mate-at-properties", {}},
    {"MATE", Pane::keyboard, "mate-keyboard-properties", {}},
    // LXQt's mixer counts its tabs as pavucontrol does; it has no accessibility settings.
    {"LXQt", Pane::microphone, "pavucontrol-qt", {"--tab=4"}},
    {"LXQt", Pane::soundInput, "pavucontrol-qt", {"--tab=4"}},
    {"LXQt", Pane::output, "pavucontrol-qt", {"--tab=3"}},
    {"LXQt", Pane::keyboard, "lxqt-config-input", {}},
    {"XFCE", Pane::accessibility, "xfce4-accessibility-settings", {}},
    {"XFCE", Pane::keyboard, "xfce4-keyboard-settings", {}},
    // Any desktop, Xfce's own way: the sound server's mixer, on its input or output devices.
    {nullptr, Pane::microphone, "pavucontrol", {"--tab=4"}},
    {nullptr, Pane::soundInput, "pavucontrol", {"--tab=4"}},
    {nullptr, Pane::output, "pavucontrol", {"--tab=3"}},
};

} // namespace

// The table's order decides, not the order of the desktop names. With "Budgie:GNOME" and the
// keyboard pane, budgie-control-center is tried first and gnome-control-center only if that is not
// installed; "GNOME:Budgie" gives the same result.
std::optional<Command> command(const QString& link, const QString& currentDesktop,
                               const std::function<bool(const QString&)>& installed) {
    const auto pane = paneOf(link);
    if (!pane) return std::nullopt;
    // An empty variable leaves no names, so only the rows for any desktop can match.
    const QStringList names = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    auto runs = [&names](const char* desktop) {
        // Without this test the rows for any desktop would never match, since a null name equals
        // none in the list.
        if (!desktop) return true;
        for (const QString& name : names)
            if (name.compare(QLatin1String(desktop), Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    for (const Choice& choice : choices) {
        // Checked before installed(), so the caller's lookup runs only for rows that could win.
        if (choice.pane != *pane || !runs(choice.desktop)) continue;
        const QString program = QString::fromLatin1(choice.program);
        // A missing program moves on to later rows: on KDE, sound goes from systemsettings to
        // kcmshell6, kcmshell5 and at last pavucontrol.
        if (!installed(program)) continue;
        QStringList arguments;
        for (const char* argument : choice.arguments)
            if (argument) arguments << QString::fromLatin1(argument);
        return Command{program, arguments};
    }
    // Speech always ends here, as it has no row; advice() still has a text for it.
    return std::nullopt;
}

QString advice(const QString& link) {
    const auto pane = paneOf(link);
    if (!pane) return {};
    // Starts with a space because it is appended to a finished sentence.
    const QString mixer =
        QStringLiteral(" On any desktop, PulseAudio Volume Control (the package “pavucontrol”) "
                       "shows it too.");
    if (*pane == Pane::output)
        return QStringLiteral(
                   "Open your desktop's sound settings and check the output device your calls play "
                   "through: Talvoren records the other side from it.") +
               mixer;
    // Output has already returned above, so this covers microphone and soundInput, which share one
    // answer.
    if (isSound(*pane))
        return QStringLiteral("Open your desktop's sound settings and choose your microphone under Input.") +
               mixer;
    if (*pane == Pane::accessibility)
        return QStringLiteral(
            "Open your desktop's accessibility settings and turn on assistive technologies, "
            "then start Talvoren again.");
    if (*pane == Pane::keyboard) return QStringLiteral("Open your desktop's keyboard settings.");
    // Only speech is left by now. A new Pane value without its own branch above would wrongly get
    // this text.
    return QStringLiteral("Speech recognition runs on this computer and needs no permission.");
}

} // namespace talvoren::SettingsPanes

/*
 * Translates between the names a Linux desktop gives an application and one bundle-style
 * identifier per application or group of applications. A single static list of families feeds both
 * directions: a hash built from it on first use answers lookups by desktop id or window class, and
 * a scan of the list itself answers the way back. Names outside the list pass through unchanged,
 * so callers still get something to tell programs apart by. Two further checks bypass the list and
 * look at the raw window names, because the shared identifier hides which terminal is running.
 */
#include "platform/AppIdentity.h"

#include <QHash>

#include <initializer_list>
#include <utility>

namespace talvoren::AppIdentity {

namespace {

// The linuxIds must be written in lower case: the lookup lowers the name it is given but not
// these, so an entry with a capital would never be found. The bundleID keeps its exact spelling,
// which is what bundleIdentifier returns and desktopIds compares with.
struct Family {
    const char* bundleID;
    std::initializer_list<const char*> linuxIds;
};

// Desktop-file ids (native packages and Flatpak) and WM_CLASS names, compared without case.
// Terminals without an identifier of their own in the lists count as the system terminal.
const Family families[] = {
    // This program itself (its desktop file and window class), so lists that leave it out see it.
    {"com.talvoren.app", {"talvoren", "talvoren-store"}},
    // Browsers
    {"org.mozilla.firefox", {"firefox", "firefox-esr", "org.mozilla.firefox", "navigator"}},
    {"com.google.Chrome",
     {"google-chrome", "google-chrome-stable", "google-chrome-beta", "com.google.chrome", "chromium",
      "chromium-browser", "org.chromium.chromium"}},
    {"com.brave.Browser", {"brave-browser", "brave-browser-stable", "com.brave.browser"}},
    {"com.microsoft.edgemac",
     {"microsoft-edge", "microsoft-edge-stable", "microsoft-edge-beta", "com.microsoft.edge"}},
    {"com.operasoftware.Opera", {"opera", "com.opera.opera"}},
    {"com.vivaldi.Vivaldi", {"vivaldi", "vivaldi-stable", "com.vivaldi.vivaldi"}},
    // Terminals
    {"com.apple.Terminal",
     {"gnome-terminal",
      "gnome-terminal-server",
      "org.gnome.terminal",
      "org.gnome.console",
      "kgx",
      "konsole",
      "org.kde.konsole",
      "xterm",
      "uxterm",
      "xfce4-terminal",
      "tilix",
      "com.gexperts.tilix",
      "terminator",
      "lxterminal",
      "mate-terminal",
      "alacritty",
      "org.alacritty.alacritty",
      "wezterm",
      "org.wezfurlong.wezterm",
      "foot",
      "st",
      "urxvt",
      "rxvt"}},
    {"net.kovidgoyal.kitty", {"kitty"}},
    {"com.mitchellh.ghostty", {"ghostty", "com.mitchellh.ghostty"}},
    {"dev.warp.Warp-Stable", {"warp", "dev.warp.warp", "warp-terminal"}},
    {"co.zeit.hyper", {"hyper"}},
    // AI applications and editors
    {"com.todesktop.230313mzl4w4u92", {"cursor", "co.anysphere.cursor"}},
    {"com.anthropic.claudefordesktop", {"claude", "claude-desktop", "com.anthropic.claude"}},
    {"com.openai.chat", {"chatgpt", "com.openai.chatgpt"}},
    {"com.exafunction.windsurf", {"windsurf", "com.codeium.windsurf"}},
    {"com.microsoft.VSCode",
     {"code", "code-oss", "vscodium", "com.visualstudio.code", "com.vscodium.codium"}},
    {"com.sublimetext.4", {"sublime_text", "sublime-text", "com.sublimetext.three"}},
    {"dev.zed.Zed", {"zed", "dev.zed.zed"}},
    {"com.jetbrains.intellij",
     {"jetbrains-idea", "jetbrains-idea-ce", "com.jetbrains.intellij-idea-community"}},
    {"md.obsidian", {"obsidian", "md.obsidian.obsidian"}},
    {"com.logseq.logseq", {"logseq", "com.logseq.logseq"}},
    {"abnerworks.Typora", {"typora", "io.typora.typora"}},
    // Call, chat and mail applications
    {"us.zoom.xos", {"zoom", "us.zoom.zoom"}},
    {"com.microsoft.teams2",
     {"teams-for-linux", "com.github.ismaelmartinez.teams_for_linux", "microsoft teams - preview"}},
    {"com.tinyspeck.slackmacgap", {"slack", "com.slack.slack"}},
    {"com.hnc.Discord", {"discord", "com.discordapp.discord"}},
    {"com.skype.skype", {"skype", "skypeforlinux", "com.skype.client"}},
    {"net.whatsapp.WhatsApp", {"whatsapp-for-linux", "com.github.eneshecan.whatsappforlinux", "whatsapp"}},
    {"com.cisco.webexmeetingsapp", {"webex", "com.cisco.webex"}},
    // Linux mail apps keep identifiers of their own, so each can have its own writing style.
    {"org.mozilla.Thunderbird", {"thunderbird", "thunderbird-esr", "org.mozilla.thunderbird", "mail"}},
    {"org.gnome.Evolution", {"evolution", "org.gnome.evolution"}},
    {"org.gnome.Geary", {"geary", "org.gnome.geary"}},
    {"org.telegram.desktop", {"telegram-desktop", "telegramdesktop", "org.telegram.desktop"}},
    // Office programs
    {"org.libreoffice.LibreOffice.writer",
     {"libreoffice-writer", "org.libreoffice.libreoffice.writer", "abiword", "com.abisource.abiword"}},
    // Media players kept out of meeting recordings
    {"com.spotify.client", {"spotify", "com.spotify.client"}},
    {"org.videolan.vlc", {"vlc", "org.videolan.vlc"}},
    // File managers
    {"com.apple.finder",
     {"nautilus", "org.gnome.nautilus", "dolphin", "org.kde.dolphin", "thunar", "nemo", "pcmanfm", "caja"}},
};

// Turns the families round, from each Linux name to its bundleID: "kgx" and "konsole" both lead to
// "com.apple.Terminal". Built once, on the first call. Should a name be listed in two families,
// the later one wins, as insert replaces the earlier value.
const QHash<QString, QString>& table() {
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> out;
        for (const auto& family : families)
            for (const char* id : family.linuxIds)
                out.insert(QString::fromUtf8(id), QString::fromUtf8(family.bundleID));
        return out;
    }();
    return map;
}

} // namespace

// Tries all three names against the table before giving up on it, the desktop id first, then the
// class, then the instance. An unlisted desktop id therefore does not hide a listed class:
// "my.app" with class "Firefox" gives "org.mozilla.firefox".
QString bundleIdentifier(const QString& desktopId, const QString& wmInstance, const QString& wmClass) {
    for (const QString* candidate : {&desktopId, &wmClass, &wmInstance}) {
        if (candidate->isEmpty()) continue;
        // Lowered for the lookup only; the fallback below returns the name as it came.
        const auto found = table().constFind(candidate->toLower());
        if (found != table().constEnd()) return *found;
    }
    // Nothing was listed, so the first name that isn't empty stands as the identifier, in the same
    // order of preference. With all three empty the result is empty too.
    if (!desktopId.isEmpty()) return desktopId;
    if (!wmClass.isEmpty()) return wmClass;
    return wmInstance;
}

// The way back from an identifier to the names it may go by, in the order they are listed. The
// comparison minds case, unlike the lookup above. An identifier that belongs to no family gives a
// list of just itself, which matches the pass-through in bundleIdentifier.
QStringList desktopIds(const QString& bundleID) {
    QStringList out;
    for (const auto& family : families) {
        // Carries on to the end of the list instead of stopping at a match, so families sharing a
        // bundleID would have their names joined.
        if (QString::fromUtf8(family.bundleID) != bundleID) continue;
        for (const char* id : family.linuxIds)
            out << QString::fromUtf8(id);
    }
    // Adds the identifier itself unless it is there already: "com.spotify.client" is among its own
    // names and gives two entries, while "com.apple.finder" has eight names and gives nine. Case
    // counts here, so "com.brave.Browser" is added beside "com.brave.browser".
    if (!out.contains(bundleID)) out << bundleID;
    return out;
}

// Needs the raw window names, as bundleIdentifier folds xterm and konsole into one identifier and
// only the first belongs here. Either name is enough, compared whole and without case: class
// "URxvt" matches "urxvt".
bool pastesSelectionOnly(const QString& wmInstance, const QString& wmClass) {
    static const QStringList family{QStringLiteral("xterm"), QStringLiteral("uxterm"),
                                    QStringLiteral("urxvt"), QStringLiteral("rxvt"),
                                    QStringLiteral("rxvt-unicode")};
    return family.contains(wmClass, Qt::CaseInsensitive) || family.contains(wmInstance, Qt::CaseInsensitive);
}

// Matches in the same way as pastesSelectionOnly, against a separate list, so no terminal is in
// both. Two empty names match nothing and give false.
bool pastesFormatsReadAhead(const QString& wmInstance, const QString& wmClass) {
    static const QStringList family{QStringLiteral("gnome-terminal-server"),
                                    QStringLiteral("gnome-terminal")};
    return family.contains(wmClass, Qt::CaseInsensitive) || family.contains(wmInstance, Qt::CaseInsensitive);
}

} // namespace talvoren::AppIdentity

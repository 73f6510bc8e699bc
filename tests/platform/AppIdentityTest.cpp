/*
 * Checks two static functions of AppIdentity against tables of what a Linux window says about
 * itself. bundleIdentifier takes a desktop-file id, a window instance and a window class and must
 * give one identifier for the application; pastesSelectionOnly takes the instance and the class
 * alone. Both tests loop over a local table and share no state, so a further application is
 * covered by adding a row.
 */
#include "platform/AppIdentity.h"

#include <gtest/gtest.h>

using namespace talvoren;

// Empty fields show which one is enough by itself: Firefox is found by its class under the
// instance Navigator, and by the id org.mozilla.firefox with no window names at all. Several
// programs can share one identifier, as Chromium does with Chrome, and Konsole and xterm with
// Terminal.
TEST(AppIdentity, MapsLinuxApplicationsToBundleIdentifiers) {
    struct Case {
        const char* desktopId;
        const char* wmInstance;
        const char* wmClass;
        const char* expected;
    };
    const Case cases[] = {
        // This program, whichever edition runs
        {"talvoren", "talvoren", "talvoren", "com.talvoren.app"},
        {"", "talvoren-store", "talvoren-store", "com.talvoren.app"},
        // Browsers, by desktop-file id, Flatpak id or window class alone
        {"firefox", "Navigator", "firefox", "org.mozilla.firefox"},
        {"org.mozilla.firefox", "", "", "org.mozilla.firefox"},
        {"", "Navigator", "firefox-esr", "org.mozilla.firefox"},
        {"google-chrome", "google-chrome", "Google-chrome", "com.google.Chrome"},
        {"", "chromium", "Chromium", "com.google.Chrome"},
        {"", "brave-browser", "Brave-browser", "com.brave.Browser"},
        {"microsoft-edge", "", "", "com.microsoft.edgemac"},
        {"", "vivaldi-stable", "Vivaldi-stable", "com.vivaldi.Vivaldi"},
        // Terminals
        {"org.gnome.Terminal", "gnome-terminal-server", "Gnome-terminal", "com.apple.Terminal"},
        {"", "konsole", "konsole", "com.apple.Terminal"},
        {"", "xterm", "XTerm", "com.apple.Terminal"},
        {"", "kitty", "kitty", "net.kovidgoyal.kitty"},
        {"com.mitchellh.ghostty", "", "", "com.mitchellh.ghostty"},
        // AI, call, mail and file applications
        {"cursor", "cursor", "Cursor", "com.todesktop.230313mzl4w4u92"},
        {"", "zoom", "zoom", "us.zoom.xos"},
        {"com.slack.Slack", "slack", "Slack", "com.tinyspeck.slackmacgap"},
        {"", "discord", "discord", "com.hnc.Discord"},
        {"org.mozilla.Thunderbird", "Mail", "thunderbird", "org.mozilla.Thunderbird"},
        {"thunderbird", "", "", "org.mozilla.Thunderbird"},
        {"", "evolution", "Evolution", "org.gnome.Evolution"},
        {"org.telegram.desktop", "telegram-desktop", "TelegramDesktop", "org.telegram.desktop"},
        {"", "TelegramDesktop", "TelegramDesktop", "org.telegram.desktop"},
        {"libreoffice-writer", "libreoffice", "libreoffice-writer", "org.libreoffice.LibreOffice.writer"},
        {"org.gnome.Nautilus", "org.gnome.Nautilus", "org.gnome.Nautilus", "com.apple.finder"},
        {"code", "code", "Code", "com.microsoft.VSCode"},
        // A well-known window class is recognised under any desktop id.
        {"org.example.Wrapper", "wrapper", "firefox", "org.mozilla.firefox"},
        // Everything else keeps its desktop-file id, else its class, else its instance.
        {"org.example.Notes", "notes", "Notes", "org.example.Notes"},
        {"", "gimp", "Gimp-2.10", "Gimp-2.10"},
        {"", "lonely", "", "lonely"},
        {"", "", "", ""},
    };
    // A failing row does not end the loop, so one run reports all wrong rows. The message prints
    // the three inputs because the rows carry no name of their own.
    for (const auto& c : cases)
        EXPECT_EQ(AppIdentity::bundleIdentifier(QString::fromUtf8(c.desktopId),
                                                QString::fromUtf8(c.wmInstance), QString::fromUtf8(c.wmClass))
                      .toStdString(),
                  c.expected)
            << c.desktopId << " / " << c.wmInstance << " / " << c.wmClass;
}

// Terminals without a clipboard paste key are told apart by their window class alone.
TEST(AppIdentity, OnlyTheXtermFamilyPastesTheSelectionOnly) {
    // gnome-terminal and konsole share xterm's identifier in the table above yet expect false
    // here, so this answer cannot be derived from bundleIdentifier. With neither instance nor
    // class known the answer must be false too.
    const struct {
        const char* wmInstance;
        const char* wmClass;
        bool selectionOnly;
    } cases[] = {
        {"xterm", "XTerm", true},    {"uxterm", "UXTerm", true},
        {"urxvt", "URxvt", true},    {"gnome-terminal-server", "Gnome-terminal", false},
        {"kitty", "kitty", false},   {"konsole", "konsole", false},
        {"zenity", "Zenity", false}, {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            AppIdentity::pastesSelectionOnly(QString::fromUtf8(c.wmInstance), QString::fromUtf8(c.wmClass)),
            c.selectionOnly)
            << c.wmInstance << " / " << c.wmClass;
}

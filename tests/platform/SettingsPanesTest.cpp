/*
 * Checks how a macOS-style settings link turns into a program of the Linux desktop in use. The
 * first test asks SettingsPanes::command for its choice alone, with the desktop name and the
 * installed programs passed in, so nothing is started. The second goes through
 * LinuxSystemPermissions::openSettings with PATH, XDG_CURRENT_DESKTOP and RECORD set for each
 * desktop, and reads back what the fake programs wrote or what advice was given. Those variables
 * belong to the whole process, so guards put them back when the test ends.
 */
#include "platform/SettingsPanes.h"
#include "platform/linux/LinuxSystemPermissions.h"
#include "settings/Permissions.h"

#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvoren;

TEST(SettingsPanes, PicksTheDesktopsOwnPage) {
    const QString microphone =
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
    const QString accessibility =
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
    const QString speech =
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition");
    const QString keyboard =
        QStringLiteral("x-apple.systempreferences:com.apple.Keyboard-Settings.extension");
    using Command = SettingsPanes::Command;

    // One row gives the three inputs of the choice and its result; nullopt means that no program
    // fits, whether the link, the desktop or the missing program is the reason.
    struct Case {
        const char* name;
        QString link;
        QString desktop;
        QSet<QString> installed;
        std::optional<Command> expected;
    };
    const QSet<QString> gnome{QStringLiteral("gnome-control-center")};
    const QSet<QString> kde{QStringLiteral("systemsettings")};
    // Both the desktop and the installed programs decide. The keyboard link on XFCE with only
    // gnome-control-center installed gives nullopt, since another desktop's program is not
    // borrowed, while the microphone link on XFCE with pavucontrol gives "pavucontrol --tab=4". A
    // desktop value may be a list parted by colons, as "ubuntu:GNOME" is.
    const Case cases[] = {
        {"gnome microphone", microphone, "GNOME", gnome, Command{"gnome-control-center", {"sound"}}},
        {"gnome accessibility", accessibility, "ubuntu:GNOME", gnome,
         Command{"gnome-control-center", {"universal-access"}}},
        {"gnome keyboard", keyboard, "GNOME", gnome, Command{"gnome-control-center", {"keyboard"}}},
        {"no speech page anywhere", speech, "GNOME", gnome, std::nullopt},
        {"kde accessibility", accessibility, "KDE", kde, Command{"systemsettings", {"kcm_access"}}},
        {"desktop program missing", keyboard, "GNOME", {}, std::nullopt},
        {"mixer for any desktop",
         microphone,
         "XFCE",
         {QStringLiteral("pavucontrol")},
         Command{"pavucontrol", {"--tab=4"}}},
        {"unknown desktop", keyboard, "XFCE", gnome, std::nullopt},
        {"unknown page", "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera", "GNOME",
         gnome, std::nullopt},
        {"not a settings link", "https://example.com/settings", "GNOME", gnome, std::nullopt},
        {"not a link", "::: nonsense :::", "GNOME", gnome, std::nullopt},
    };
    for (const auto& c : cases) {
        // The lambda answers from the row's own set instead of searching PATH, so the outcome does
        // not depend on what the machine running the test has installed.
        const auto command = SettingsPanes::command(
            c.link, c.desktop, [&c](const QString& program) { return c.installed.contains(program); });
        EXPECT_EQ(command, c.expected) << c.name;
    }
}

namespace {

// The environment variable, as it was, back when the test ends.
struct EnvironmentGuard {
    QByteArray name, value;
    // Needed beside the value because qgetenv returns an empty array both for an unset variable
    // and for one set to nothing; the destructor unsets the first and restores the second.
    bool wasSet;
    explicit EnvironmentGuard(const char* variable)
        : name(variable), value(qgetenv(variable)), wasSet(qEnvironmentVariableIsSet(variable)) {}
    ~EnvironmentGuard() {
        if (wasSet)
            qputenv(name.constData(), value);
        else
            qunsetenv(name.constData());
    }
};

} // namespace

// Each desktop's own settings programs, as fakes on the PATH that write down how they were
// started: every page the app links to opens there, or the user is told what to open.
TEST(SettingsPanes, EveryLinkOpensTheDesktopsProgramOrSaysWhatToOpen) {
    // The order is part of the table below: expected[i] of each desktop belongs to links[i], so a
    // link added or moved here needs the same change in every row.
    const QStringList links{
        QString::fromLatin1(Permissions::microphoneSettingsLink),
        QStringLiteral("x-apple.systempreferences:com.apple.Sound-Settings.extension?input"),
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"),
        QString::fromLatin1(Permissions::accessibilitySettingsLink),
        QString::fromLatin1(Permissions::speechSettingsLink),
        QString::fromLatin1(Permissions::keyboardSettingsLink),
    };
    struct Desktop {
        const char* name;
        const char* current;
        QStringList programs;
        // Per link above: the program's command line, or "advice: " and how the advice begins.
        QStringList expected;
    };
    // Only the beginning of the advice is compared, so its wording may go on after this. The bare
    // window manager's third entry spells out more, to tell the output device's advice from the
    // microphone's.
    const QString sound = QStringLiteral("advice: Open your desktop's sound settings");
    const QString noGrant = QStringLiteral("advice: Speech recognition runs on this computer");
    // The third link, for screen capture, leads to sound output where the desktop tells the two
    // apart: Xfce expects --tab=3 there and --tab=4 for the microphone. The speech link expects
    // advice on every desktop, whatever is installed.
    const Desktop desktops[] = {
        {"GNOME",
         "ubuntu:GNOME",
         {"gnome-control-center"},
         {"gnome-control-center sound", "gnome-control-center sound", "gnome-control-center sound",
          "gnome-control-center universal-access", noGrant, "gnome-control-center keyboard"}},
        {"KDE Plasma",
         "KDE",
         {"systemsettings", "kcmshell6"},
         {"systemsettings kcm_pulseaudio", "systemsettings kcm_pulseaudio", "systemsettings kcm_pulseaudio",
          "systemsettings kcm_access", noGrant, "systemsettings kcm_keyboard"}},
        {"KDE with its modules only",
         "KDE",
         {"kcmshell5"},
         {"kcmshell5 kcm_pulseaudio", "kcmshell5 kcm_pulseaudio", "kcmshell5 kcm_pulseaudio",
          "kcmshell5 kcm_access", noGrant, "kcmshell5 kcm_keyboard"}},
        {"Xfce",
         "XFCE",
         {"xfce4-accessibility-settings", "xfce4-keyboard-settings", "pavucontrol"},
         {"pavucontrol --tab=4", "pavucontrol --tab=4", "pavucontrol --tab=3", "xfce4-accessibility-settings",
          noGrant, "xfce4-keyboard-settings"}},
        {"Cinnamon",
         "X-Cinnamon",
         {"cinnamon-settings", "pavucontrol"},
         {"cinnamon-settings sound --tab=input", "cinnamon-settings sound --tab=input",
          "cinnamon-settings sound --tab=output", "cinnamon-settings accessibility", noGrant,
          "cinnamon-settings keyboard"}},
        {"MATE",
         "MATE",
         {"mate-volume-control", "mate-at-properties", "mate-keyboard-properties", "pavucontrol"},
         {"mate-volume-control --page=input", "mate-volume-control --page=input",
          "mate-volume-control --page=output", "mate-at-properties", noGrant, "mate-keyboard-properties"}},
        {"LXQt",
         "LXQt",
         {"pavucontrol-qt", "lxqt-config-input"},
         {"pavucontrol-qt --tab=4", "pavucontrol-qt --tab=4", "pavucontrol-qt --tab=3",
          "advice: Open your desktop's accessibility settings", noGrant, "lxqt-config-input"}},
        // Budgie names GNOME too, whose program may be installed beside its own.
        {"Budgie",
         "Budgie:GNOME",
         {"budgie-control-center", "gnome-control-center"},
         {"budgie-control-center sound", "budgie-control-center sound", "budgie-control-center sound",
          "budgie-control-center universal-access", noGrant, "budgie-control-center keyboard"}},
        {"a bare window manager",
         "",
         {},
         {sound, sound, "advice: Open your desktop's sound settings and check the output device",
          "advice: Open your desktop's accessibility settings", noGrant,
          "advice: Open your desktop's keyboard settings"}},
    };

    // Taken before the first qputenv, so they hold the original values. Their destructors also run
    // when an ASSERT leaves the test early.
    EnvironmentGuard path("PATH"), current("XDG_CURRENT_DESKTOP"), record("RECORD");
    LinuxSystemPermissions permissions;
    QStringList advice;
    permissions.setAdvice([&advice](const QString& text) { advice << text; });
    for (const Desktop& d : desktops) {
        // A new directory for each desktop keeps the programs of the row before from being found.
        QTemporaryDir bin;
        ASSERT_TRUE(bin.isValid());
        // The script appends its own name without the directory, then its arguments, to the file
        // that RECORD names. A fake started as "systemsettings kcm_access" thus leaves exactly
        // that line.
        for (const QString& program : d.programs)
            ASSERT_NO_FATAL_FAILURE(talvoren::testing::writeAll(
                bin.filePath(program), "#!/bin/sh\nprintf '%s\\n' \"${0##*/} $*\" >> \"$RECORD\"\n"));
        // Done after the writing, because the new mode has no write permission. The execute bit is
        // what lets the file count as a program on PATH.
        for (const QString& program : d.programs)
            QFile::setPermissions(bin.filePath(program), QFile::ReadOwner | QFile::ExeOwner);
        // PATH is replaced, not extended, so a real settings program on this machine can neither
        // be chosen nor opened.
        qputenv("PATH", QFile::encodeName(bin.path()));
        qputenv("XDG_CURRENT_DESKTOP", d.current);
        const QString recorded = bin.filePath(QStringLiteral("started"));
        // The started program inherits this environment, which is how the script learns where to
        // write.
        qputenv("RECORD", QFile::encodeName(recorded));
        for (int i = 0; i < links.size(); ++i) {
            SCOPED_TRACE(std::string(d.name) + ", " + links[i].toStdString());
            // The scripts append, so a line left from the previous link would end the wait below
            // too early and be compared with the wrong entry.
            QFile::remove(recorded);
            advice.clear();
            const bool opened = permissions.openSettings(links[i]);
            const QString& expected = d.expected[i];
            if (expected.startsWith(QLatin1String("advice: "))) {
                EXPECT_FALSE(opened);
                ASSERT_EQ(advice.size(), 1) << "told once";
                // Skips the 8 characters of "advice: ", leaving the text that the message must
                // begin with. The size check above must stay an ASSERT, since advice[0] needs an
                // entry.
                EXPECT_TRUE(advice[0].startsWith(expected.mid(8))) << advice[0].toStdString();
                continue;
            }
            EXPECT_TRUE(opened);
            EXPECT_TRUE(advice.isEmpty());
            // The program runs as a process of its own and may write its line only after
            // openSettings has returned, so the record is polled for.
            EXPECT_TRUE(talvoren::testing::waitFor([&] {
                return !talvoren::testing::readAll(recorded).isEmpty();
            })) << "nothing started";
            // Trimming drops the newline and also the space the script leaves after the name when
            // there are no arguments, as with "xfce4-keyboard-settings".
            EXPECT_EQ(QString::fromUtf8(talvoren::testing::readAll(recorded)).trimmed().toStdString(),
                      expected.toStdString());
        }
    }
}

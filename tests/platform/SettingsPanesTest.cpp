#include "platform/SettingsPanes.h"

#include <QSet>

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

    struct Case {
        const char* name;
        QString link;
        QString desktop;
        QSet<QString> installed;
        std::optional<Command> expected;
    };
    const QSet<QString> gnome{QStringLiteral("gnome-control-center")};
    const QSet<QString> kde{QStringLiteral("systemsettings")};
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
        const auto command = SettingsPanes::command(
            c.link, c.desktop, [&c](const QString& program) { return c.installed.contains(program); });
        EXPECT_EQ(command, c.expected) << c.name;
    }
}

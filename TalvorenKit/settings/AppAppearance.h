#pragma once

#include "settings/RawEnum.h"

#include <QPalette>
#include <QString>

#include <array>
#include <functional>
#include <utility>

namespace talvoren {

class AppSettings;
class DesktopAppearance;

// The window appearance of the whole application.
enum class AppAppearance { system, light, dark };
template <> struct RawEnum<AppAppearance> {
    static constexpr std::array table{std::pair{AppAppearance::system, "system"},
                                      std::pair{AppAppearance::light, "light"},
                                      std::pair{AppAppearance::dark, "dark"}};
};

QString label(AppAppearance appearance);
// Sets the application's palette; does nothing before the QApplication exists. `system`
// follows the desktop's light or dark preference.
void apply(AppAppearance appearance);
// The same with the desktop's preference given.
void apply(AppAppearance appearance, bool desktopPrefersDark);
// Re-applies `current()` whenever the desktop switches between light and dark while the user's
// choice is `system`. Called once at launch by the shell.
void followDesktop(DesktopAppearance& desktop, std::function<AppAppearance()> current);
// Applies the settings' appearance whenever the user picks another one, from the event loop
// after every other observer has seen the new value. Called once at launch by the delegates.
void followSettings(AppSettings& settings);

QPalette darkPalette();
QPalette lightPalette();

} // namespace talvoren

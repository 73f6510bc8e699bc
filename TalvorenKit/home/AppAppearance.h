#pragma once

#include "settings/RawEnum.h"

#include <QString>

#include <array>
#include <utility>

namespace talvoren {

// The window appearance of the whole application.
enum class AppAppearance { system, light, dark };
template <>
struct RawEnum<AppAppearance> {
    static constexpr std::array table{std::pair{AppAppearance::system, "system"},
                                      std::pair{AppAppearance::light, "light"}, std::pair{AppAppearance::dark, "dark"}};
};

QString label(AppAppearance appearance);
// Sets the application's palette; does nothing before the QApplication exists.
void apply(AppAppearance appearance);

} // namespace talvoren

/*
 * Defines the three-way choice for handling profanity and, through a RawEnum specialisation, pairs
 * each enumerator with the string that names it.
 */
#pragma once

#include "settings/RawEnum.h"

#include <array>
#include <utility>

namespace talvoren {

// How clean-up treats profanity.
enum class ProfanityMode { cleanUp, mask, keep };
template <>
struct RawEnum<ProfanityMode> {
    static constexpr std::array table{std::pair{ProfanityMode::cleanUp, "cleanUp"},
                                      std::pair{ProfanityMode::mask, "mask"}, std::pair{ProfanityMode::keep, "keep"}};
};

} // namespace talvoren

/*
 * Lists the indicator's choices of style, colour theme and place, and pairs each value with a
 * fixed string in a RawEnum table. The label() overloads give separate English texts for display,
 * so rewording a label leaves the table strings as they were.
 */
#pragma once

#include "settings/RawEnum.h"

#include <QString>

#include <array>
#include <utility>

namespace talvoren {

enum class IndicatorStyle { halo, orb, island, bars, line, minimal };
template <> struct RawEnum<IndicatorStyle> {
    // The array's type and length are deduced from the pairs, so each row must be an enumerator
    // with a string literal. An enumerator left out of the table still compiles here, so add its
    // row together with the value.
    static constexpr std::array table{
        std::pair{IndicatorStyle::halo, "halo"},     std::pair{IndicatorStyle::orb, "orb"},
        std::pair{IndicatorStyle::island, "island"}, std::pair{IndicatorStyle::bars, "bars"},
        std::pair{IndicatorStyle::line, "line"},     std::pair{IndicatorStyle::minimal, "minimal"}};
};

enum class IndicatorTheme { fluid, talv, aurora, sunset, mono, matrix, custom };
template <> struct RawEnum<IndicatorTheme> {
    static constexpr std::array table{
        std::pair{IndicatorTheme::fluid, "fluid"},   std::pair{IndicatorTheme::talv, "talv"},
        std::pair{IndicatorTheme::aurora, "aurora"}, std::pair{IndicatorTheme::sunset, "sunset"},
        std::pair{IndicatorTheme::mono, "mono"},     std::pair{IndicatorTheme::matrix, "matrix"},
        std::pair{IndicatorTheme::custom, "custom"}};
};

enum class IndicatorPosition { caret, bottom };
template <> struct RawEnum<IndicatorPosition> {
    static constexpr std::array table{std::pair{IndicatorPosition::caret, "caret"},
                                      std::pair{IndicatorPosition::bottom, "bottom"}};
};

// The names the settings and the appearance page show.
inline QString label(IndicatorStyle style) {
    // There is no default case, so a compiler that checks switches over enums can point out a
    // style without a label.
    switch (style) {
    case IndicatorStyle::halo:
        return QStringLiteral("Glass");
    case IndicatorStyle::orb:
        return QStringLiteral("Orb");
    case IndicatorStyle::island:
        return QStringLiteral("Island (top of screen)");
    case IndicatorStyle::bars:
        return QStringLiteral("Equalizer");
    case IndicatorStyle::line:
        return QStringLiteral("Glow line");
    case IndicatorStyle::minimal:
        return QStringLiteral("Compact bar");
    }
    // Reached only by a value outside the enumerators, such as one cast from a number; the result
    // is a null string.
    return {};
}

inline QString label(IndicatorPosition position) {
    // Anything but caret gets the second text, so a third position would need a branch of its own.
    return position == IndicatorPosition::caret ? QStringLiteral("At the text cursor")
                                                : QStringLiteral("Bottom of the screen");
}

} // namespace talvoren

/*
 * Checks which accent colour the indicator gets from mode, theme, error state and the user's own
 * colours, and how the moving palette runs through its stops. A table covers the fixed colours and
 * their priority. The palette is then tested by phase alone, and the last test ties phase to time.
 */
#include "indicator/IndicatorAccent.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

struct Rgb {
    double r, g, b;
};

// The tolerance is finer than one step of an 8-bit channel, about 0.004, so colours rounded to 8
// bits can fail. Alpha must be exactly opaque.
void expectColour(const QColor& c, Rgb expected, const char* what) {
    EXPECT_NEAR(c.redF(), expected.r, 1e-3) << what;
    EXPECT_NEAR(c.greenF(), expected.g, 1e-3) << what;
    EXPECT_NEAR(c.blueF(), expected.b, 1e-3) << what;
    EXPECT_EQ(c.alphaF(), 1.0f) << what;
}

TEST(IndicatorAccentTest, ModeErrorAndThemeDecideTheColour) {
    UserTheme custom;
    custom.accent = QStringLiteral("#FF0000");
    custom.command = QStringLiteral("#00FF00");
    custom.ask = QStringLiteral("#0000ff");
    // "red" is a name Qt would know and the other has five digits; neither is accepted as a custom
    // colour, and both fall back to the talv green.
    UserTheme broken;
    broken.accent = QStringLiteral("red");
    broken.command = QStringLiteral("#12345");
    struct Case {
        const char* name;
        DictationMode mode;
        IndicatorTheme theme;
        bool error;
        const UserTheme* user;
        Rgb expected;
    };
    // An error wins over everything. Command and ask have fixed colours under the built-in themes,
    // which ignore the custom values passed along; the custom theme picks its colour by mode.
    const Case cases[] = {
        {"commandBeatsTheme",
         DictationMode::command,
         IndicatorTheme::sunset,
         false,
         &custom,
         {0.72, 0.58, 1.0}},
        {"errorBeatsAll", DictationMode::command, IndicatorTheme::sunset, true, &custom, {1.0, 0.72, 0.32}},
        {"errorBeatsCustom",
         DictationMode::dictation,
         IndicatorTheme::custom,
         true,
         &custom,
         {1.0, 0.72, 0.32}},
        {"ask", DictationMode::ask, IndicatorTheme::matrix, false, &custom, {0.42, 0.67, 1.0}},
        {"talv", DictationMode::dictation, IndicatorTheme::talv, false, &custom, {0.21, 0.84, 0.65}},
        {"aurora", DictationMode::dictation, IndicatorTheme::aurora, false, &custom, {0.52, 0.70, 1.0}},
        {"sunset", DictationMode::dictation, IndicatorTheme::sunset, false, &custom, {1.0, 0.58, 0.45}},
        {"mono", DictationMode::dictation, IndicatorTheme::mono, false, &custom, {0.94, 0.94, 0.94}},
        {"matrix", DictationMode::dictation, IndicatorTheme::matrix, false, &custom, {0.38, 0.95, 0.58}},
        {"customDictation", DictationMode::dictation, IndicatorTheme::custom, false, &custom, {1, 0, 0}},
        {"customCommand", DictationMode::command, IndicatorTheme::custom, false, &custom, {0, 1, 0}},
        {"customAskLowerHex", DictationMode::ask, IndicatorTheme::custom, false, &custom, {0, 0, 1}},
        {"customColourName",
         DictationMode::dictation,
         IndicatorTheme::custom,
         false,
         &broken,
         {0.21, 0.84, 0.65}},
        {"customFiveDigits",
         DictationMode::command,
         IndicatorTheme::custom,
         false,
         &broken,
         {0.21, 0.84, 0.65}},
    };
    for (const Case& c : cases)
        expectColour(IndicatorAccent::color(c.mode, c.theme, c.error, *c.user, 1000), c.expected, c.name);
}

TEST(IndicatorAccentTest, FluidPaletteEasesBetweenStopsAndWraps) {
    expectColour(IndicatorAccent::fluid(0), {0.37, 0.90, 0.76}, "stop 0");
    // Five stops lie 0.2 apart, so 0.1 is halfway: red is (0.37 + 0.44) / 2 = 0.405.
    expectColour(IndicatorAccent::fluid(0.1), {0.405, 0.81, 0.88}, "midpoint of stops 0 and 1");
    expectColour(IndicatorAccent::fluid(1.0), {0.37, 0.90, 0.76}, "a whole cycle");
    expectColour(IndicatorAccent::fluid(-0.2), {1.00, 0.77, 0.54}, "negative phase wraps to stop 4");
    expectColour(IndicatorAccent::fluid(0.8), {1.00, 0.77, 0.54}, "stop 4");
    // 0.19 is 0.95 of the way to stop 1, and t² (3 - 2t) gives 0.99275. Red becomes 0.4395, where
    // a straight blend would give 0.4365 and miss the tolerance.
    const double e = 0.95 * 0.95 * (3 - 1.9);
    expectColour(IndicatorAccent::fluid(0.19),
                 {0.37 + (0.44 - 0.37) * e, 0.90 + (0.72 - 0.90) * e, 0.76 + 0.24 * e}, "almost stop 1");
    expectColour(IndicatorAccent::fluid(0.9),
                 {1.0 + (0.37 - 1.0) * 0.5, 0.77 + (0.90 - 0.77) * 0.5, 0.54 + (0.76 - 0.54) * 0.5},
                 "stop 4 eases back to stop 0");
}

TEST(IndicatorAccentTest, FluidThemeMovesWithTheClock) {
    const UserTheme none;
    const QColor a = IndicatorAccent::color(DictationMode::dictation, IndicatorTheme::fluid, false, none, 0);
    const QColor b = IndicatorAccent::color(DictationMode::dictation, IndicatorTheme::fluid, false, none, 3);
    EXPECT_EQ(a, IndicatorAccent::fluid(0));
    // The phase is time multiplied by 0.085, here 0.255, so a full cycle takes about 11.8 units of
    // time.
    EXPECT_EQ(b, IndicatorAccent::fluid(3 * 0.085));
    EXPECT_NE(a, b);
}

} // namespace
} // namespace talvoren

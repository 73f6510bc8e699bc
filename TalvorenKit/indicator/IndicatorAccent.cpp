/*
 * Settles the accent in a fixed order of precedence: error first, then the user's own theme, then
 * the command and ask modes, and last the built-in themes. The longer overload of color works from
 * its arguments alone, while the shorter one fetches the stored theme and the current time and
 * hands them over. The moving theme blends around a closed loop of five stops.
 */
#include "indicator/IndicatorAccent.h"

#include "indicator/FrameClock.h"
#include "settings/AppSettings.h"

#include <QRegularExpression>

#include <cmath>

namespace talvoren::IndicatorAccent {

namespace {
QColor rgb(double r, double g, double b) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1.0f);
}
} // namespace

const std::array<QColor, 5>& fluidStops() {
    static const std::array<QColor, 5> stops{rgb(0.37, 0.90, 0.76), rgb(0.44, 0.72, 1.00),
                                             rgb(0.72, 0.61, 1.00), rgb(1.00, 0.62, 0.78),
                                             rgb(1.00, 0.77, 0.54)};
    return stops;
}

QColor fluid(double t) {
    // trunc rounds towards zero, so a negative phase leaves a negative remainder, and adding 1
    // wraps it: -0.25 becomes 0.75.
    double f = t - std::trunc(t);
    if (f < 0) f += 1;
    if (!(f >= 0 && f < 1)) f = 0; // NaN or rounding up to 1
    const double p = f * 5;
    const int i = std::min(4, static_cast<int>(p));
    const QColor& a = fluidStops()[static_cast<std::size_t>(i)];
    // The modulo joins the last stop to the first: at t = 0.9, p is 4.5, so stops 4 and 0 are
    // mixed half and half.
    const QColor& b = fluidStops()[static_cast<std::size_t>((i + 1) % 5)];
    const double u = p - std::floor(p);
    // Smoothstep flattens the blend at both ends, so the colour does not turn abruptly at a stop:
    // u = 0.25 gives e of about 0.16.
    const double e = u * u * (3 - 2 * u);
    auto mix = [e](double x, double y) { return x + (y - x) * e; };
    return rgb(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()));
}

std::optional<QColor> parseHex(const QString& text) {
    return talvoren::parseHex(text);
}

QColor color(DictationMode mode, IndicatorTheme theme, bool error, const UserTheme& custom, double seconds) {
    if (error) return rgb(1.0, 0.72, 0.32);
    if (theme == IndicatorTheme::custom) {
        const QString& text = mode == DictationMode::command ? custom.command
                              : mode == DictationMode::ask   ? custom.ask
                                                             : custom.accent;
        return talvoren::parseHex(text).value_or(UserTheme::fallback());
    }
    if (mode == DictationMode::command) return rgb(0.72, 0.58, 1.0);
    if (mode == DictationMode::ask) return rgb(0.42, 0.67, 1.0);
    switch (theme) {
    case IndicatorTheme::fluid:
        return fluid(seconds * 0.085);
    case IndicatorTheme::talv:
        return rgb(0.21, 0.84, 0.65);
    case IndicatorTheme::aurora:
        return rgb(0.52, 0.70, 1.0);
    case IndicatorTheme::sunset:
        return rgb(1.0, 0.58, 0.45);
    case IndicatorTheme::mono:
        return rgb(0.94, 0.94, 0.94);
    case IndicatorTheme::matrix:
        return rgb(0.38, 0.95, 0.58);
    case IndicatorTheme::custom:
        break;
    }
    return rgb(0.21, 0.84, 0.65);
}

UserTheme customTheme() {
    return AppSettings::shared().customTheme();
}

QColor color(DictationMode mode, IndicatorTheme theme, bool error) {
    // The settings are read only when the custom theme decides the colour; otherwise an empty
    // theme is passed and not looked at.
    const UserTheme custom = theme == IndicatorTheme::custom && !error ? customTheme() : UserTheme{};
    return color(mode, theme, error, custom, FrameClock::referenceSeconds(QDateTime::currentDateTimeUtc()));
}

} // namespace talvoren::IndicatorAccent

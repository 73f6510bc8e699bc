#pragma once

#include <QColor>
#include <QPalette>
#include <QRgb>

class QWidget;

namespace talvoren {

// One colour of the home window's palette: a light and a dark 24-bit sRGB value. Which one is
// drawn follows the appearance of the widget that draws it, so switching the desktop or the app
// between light and dark recolours every view at its next paint.
struct TalvColor {
    QRgb light;
    QRgb dark;

    QColor in(bool darkAppearance) const { return QColor::fromRgb(darkAppearance ? dark : light); }
    QColor in(bool darkAppearance, qreal opacity) const;
    // The value for the appearance `widget` draws in (light when there is none).
    QColor on(const QWidget* widget) const;
    QColor on(const QWidget* widget, qreal opacity) const;
};

// The palette of the home window: the one place of colour tokens for light and dark. The
// meetings window, the brief card and the App Store pages draw with the same tokens.
namespace Talv {

constexpr TalvColor dyn(QRgb light, QRgb dark) {
    return TalvColor{light, dark};
}

inline constexpr TalvColor bg = dyn(0xF8FBFA, 0x0B1311);      // content background
inline constexpr TalvColor surface = dyn(0xFFFFFF, 0x131D1B); // card and field fills
inline constexpr TalvColor ink = dyn(0x0C2421, 0xE8F2EF);     // default text
inline constexpr TalvColor muted = dyn(0x3F5450, 0xA3B6B1);   // secondary text
inline constexpr TalvColor line = dyn(0xDDE7E3, 0x24332F);    // borders, dividers
inline constexpr TalvColor talv = dyn(0x0E9F79, 0x3DDBAB);    // the accent
inline constexpr TalvColor talvInk = dyn(0x06684E, 0x62E7BF); // accent-coloured text
inline constexpr TalvColor mint = dyn(0xE9F8F1, 0x0E1F1A);    // soft tints behind icons
inline constexpr TalvColor sky = dyn(0xEAF3FB, 0x0F1A22);
inline constexpr TalvColor sun = dyn(0xFDF5E4, 0x1D1A10);
inline constexpr TalvColor cta = dyn(0xBDF0DB, 0x3DDBAB);    // normal button fill
inline constexpr TalvColor ctaInk = dyn(0x0C2421, 0x04211A); // normal button text

// Whether a palette is a dark appearance: the window colour it shows is dark. A palette that is
// neither clearly light nor dark (high contrast) goes by the same test; no palette at all reads
// light. A translucent window colour is judged over what lies under it: for a widget its parents'
// grounds, for a bare palette the application's window. Views ask with the widget.
bool isDark(const QPalette& palette);
bool isDark(const QWidget* widget);

// The colour seen where `top`, translucent, lies over the opaque `under`.
QColor over(const QColor& top, const QColor& under);
// The contrast ratio of two opaque colours as the web's accessibility guidelines reckon it: 1 (the
// same) to 21 (black on white).
double contrast(const QColor& a, const QColor& b);
// The one rule for coloured text: `hue` on the opaque `ground` when it reads there (4.5:1 and a
// little to spare, for grounds that shift under a translucent card), else the same hue darkened
// on a light ground or lightened on a dark one just until it does.
QColor inkOn(const QColor& ground, const QColor& hue);
// The ink of a chip or badge: text in `hue` on a fill of `hue` at `opacity` over `under`.
QColor tintInk(const QColor& hue, qreal opacity, const QColor& under);
// Both appearances of tintInk, for views that recolour themselves when the appearance changes.
TalvColor tintInk(const TalvColor& hue, qreal opacity, const TalvColor& under);
// The text on a button filled solid with `fill`: white where it reads, else the fill's own hue
// darkened (a light accent in the dark appearance).
QColor solidInk(const QColor& fill);
// A fill of `hue` that white text reads on, as inkOn reads: the hue, or it darkened just enough
// (the red of a stop button, the mint of a main button).
QColor underWhite(const QColor& hue);

// The system colours the home window may use besides the palette.
QColor systemRed();
QColor systemOrange();
QColor systemBlue();

} // namespace Talv

} // namespace talvoren

/*
 * Translates between X11 keysyms and the program's own key codes, and tells which modifier flags a
 * key code stands for. One table serves both directions: fromKeysym() searches it by keysym,
 * keysyms() gathers the rows of a code. modifierBits() does not read the table but names the
 * modifiers' codes again, so a modifier moved to another code has to be changed in both places.
 * The table is built on first use and only read afterwards; nothing else is kept between calls.
 * The hash that lets a KeyGrab be a key in a QHash stands here too.
 */
#include "platform/KeyboardTap.h"

#include <QHash>
#include <QList>

#include <X11/keysym.h>

namespace talvoren {

// Both fields go in, in a fixed order, so one key under two sets of modifiers counts as two grabs.
// Grabs that compare equal must hash alike, or a lookup would miss them; a field added to the
// comparison may be left out here, but one that the comparison ignores must not be added.
size_t qHash(const KeyGrab& grab, size_t seed) {
    return qHashMulti(seed, grab.keyCode, grab.modifiers);
}

namespace KeyCodes {

namespace {

// XF86Fn; the header defines it only with the evdev keysym range switched on.
constexpr quint32 fnKeysym = 0x10081000 + 0x1D0;

// Keysym -> key code, the first keysym of a code being its usual one.
const QList<std::pair<quint32, qint64>>& table() {
    // Codes follow neither the alphabet nor the digits (XK_6 is 22, XK_5 is 23), so they have to
    // be looked up, not computed. A keysym has one row, but a code may have two: 48 is XK_Tab and
    // also XK_ISO_Left_Tab, which X11 commonly reports for Shift+Tab, and 61 is XK_Alt_R and also
    // XK_ISO_Level3_Shift, the usual AltGr. The order of such a pair matters, since keysyms()
    // hands it on. Keypad digits are listed under their number keysyms only; XK_KP_End and its
    // like have no row.
    static const QList<std::pair<quint32, qint64>> rows{{XK_a, 0},
                                                        {XK_s, 1},
                                                        {XK_d, 2},
                                                        {XK_f, 3},
                                                        {XK_h, 4},
                                                        {XK_g, 5},
                                                        {XK_z, 6},
                                                        {XK_x, 7},
                                                        {XK_c, 8},
                                                        {XK_v, 9},
                                                        {XK_b, 11},
                                                        {XK_q, 12},
                                                        {XK_w, 13},
                                                        {XK_e, 14},
                                                        {XK_r, 15},
                                                        {XK_y, 16},
                                                        {XK_t, 17},
                                                        {XK_1, 18},
                                                        {XK_2, 19},
                                                        {XK_3, 20},
                                                        {XK_4, 21},
                                                        {XK_6, 22},
                                                        {XK_5, 23},
                                                        {XK_equal, 24},
                                                        {XK_9, 25},
                                                        {XK_7, 26},
                                                        {XK_minus, 27},
                                                        {XK_8, 28},
                                                        {XK_0, 29},
                                                        {XK_bracketright, 30},
                                                        {XK_o, 31},
                                                        {XK_u, 32},
                                                        {XK_bracketleft, 33},
                                                        {XK_i, 34},
                                                        {XK_p, 35},
                                                        {XK_Return, 36},
                                                        {XK_l, 37},
                                                        {XK_j, 38},
                                                        {XK_apostrophe, 39},
                                                        {XK_k, 40},
                                                        {XK_semicolon, 41},
                                                        {XK_backslash, 42},
                                                        {XK_comma, 43},
                                                        {XK_slash, 44},
                                                        {XK_n, 45},
                                                        {XK_m, 46},
                                                        {XK_period, 47},
                                                        {XK_Tab, 48},
                                                        {XK_ISO_Left_Tab, 48},
                                                        {XK_space, 49},
                                                        {XK_grave, 50},
                                                        {XK_BackSpace, 51},
                                                        {XK_Escape, 53},
                                                        {XK_Super_R, 54},
                                                        {XK_Meta_R, 54},
                                                        {XK_Super_L, 55},
                                                        {XK_Meta_L, 55},
                                                        {XK_Shift_L, 56},
                                                        {XK_Caps_Lock, 57},
                                                        {XK_Alt_L, 58},
                                                        {XK_Control_L, 59},
                                                        {XK_Shift_R, 60},
                                                        {XK_Alt_R, 61},
                                                        {XK_ISO_Level3_Shift, 61},
                                                        {XK_Control_R, 62},
                                                        {fnKeysym, 63},
                                                        {XK_F17, 64},
                                                        {XK_KP_Decimal, 65},
                                                        {XK_KP_Multiply, 67},
                                                        {XK_KP_Add, 69},
                                                        {XK_Num_Lock, 71},
                                                        {XK_KP_Divide, 75},
                                                        {XK_KP_Enter, 76},
                                                        {XK_KP_Subtract, 78},
                                                        {XK_F18, 79},
                                                        {XK_F19, 80},
                                                        {XK_KP_Equal, 81},
                                                        {XK_KP_0, 82},
                                                        {XK_KP_1, 83},
                                                        {XK_KP_2, 84},
                                                        {XK_KP_3, 85},
                                                        {XK_KP_4, 86},
                                                        {XK_KP_5, 87},
                                                        {XK_KP_6, 88},
                                                        {XK_KP_7, 89},
                                                        {XK_F20, 90},
                                                        {XK_KP_8, 91},
                                                        {XK_KP_9, 92},
                                                        {XK_F5, 96},
                                                        {XK_F6, 97},
                                                        {XK_F7, 98},
                                                        {XK_F3, 99},
                                                        {XK_F8, 100},
                                                        {XK_F9, 101},
                                                        {XK_F11, 103},
                                                        {XK_F13, 105},
                                                        {XK_F16, 106},
                                                        {XK_F14, 107},
                                                        {XK_F10, 109},
                                                        {XK_Menu, 110},
                                                        {XK_F12, 111},
                                                        {XK_F15, 113},
                                                        {XK_Insert, 114},
                                                        {XK_Home, 115},
                                                        {XK_Prior, 116},
                                                        {XK_Delete, 117},
                                                        {XK_F4, 118},
                                                        {XK_End, 119},
                                                        {XK_F2, 120},
                                                        {XK_Next, 121},
                                                        {XK_F1, 122},
                                                        {XK_Left, 123},
                                                        {XK_Right, 124},
                                                        {XK_Down, 125},
                                                        {XK_Up, 126}};
    // Handed out by reference, so the searches below walk the one list without copying it.
    return rows;
}

} // namespace

// Folding adds the fixed distance between the cases: XK_Q (0x51) becomes XK_q (0x71) and gives 12.
// Only A to Z are folded. Another shifted symbol, such as XK_exclam, has no row and gives nothing,
// so the caller needs the key's unshifted keysym for those.
std::optional<qint64> fromKeysym(quint32 keysym) {
    // Letters arrive in either case depending on the level that was read.
    if (keysym >= XK_A && keysym <= XK_Z) keysym += XK_a - XK_A;
    // A plain walk from the top. As no keysym is listed twice, the first hit is the only one and
    // the order of the rows makes no difference in this direction.
    for (const auto& [sym, code] : table())
        if (sym == keysym) return code;
    // An unknown key can't be reported as 0, because 0 is a real code, that of XK_a.
    return std::nullopt;
}

// The way back from a code, in table order with the usual keysym first: 55 gives XK_Super_L, then
// XK_Meta_L. Letters come back as their lower-case keysym. A code without a row, such as 52, gives
// an empty list.
QList<quint32> keysyms(qint64 keyCode) {
    QList<quint32> out;
    // The walk goes on after a hit, since a second row of the same code may follow.
    for (const auto& [sym, code] : table())
        if (code == keyCode) out << sym;
    // fn has a second code, the Globe key of newer keyboards.
    if (keyCode == 179) out << fnKeysym;
    // For 179 the list holds just the fn keysym, as no row has that code. The way is not
    // reversible: fromKeysym() turns that keysym into 63, so a key stored as 179 and one read from
    // the keyboard differ in code though they share the keysym.
    return out;
}

// For the paired modifiers the result joins two flags, one shared by both keys of the pair and one
// for the side, so a caller can ask for either shift or for the left one alone. The codes have to
// match the rows in table().
quint64 modifierBits(qint64 keyCode) {
    using namespace KeyFlags;
    switch (keyCode) {
    // Here the right key has the lower code: 54 is XK_Super_R and 55 is XK_Super_L. The other
    // pairs have the left key first, as with shift at 56 and 60.
    case 54:
        return command | rightCommand;
    case 55:
        return command | leftCommand;
    case 56:
        return shift | leftShift;
    case 60:
        return shift | rightShift;
    case 58:
        return option | leftOption;
    // AltGr arrives here as well, since XK_ISO_Level3_Shift shares code 61 with XK_Alt_R; it
    // counts as the right option key.
    case 61:
        return option | rightOption;
    case 59:
        return control | leftControl;
    case 62:
        return control | rightControl;
    case 63:
    // Both fn codes give the same flag, so the difference between 63 and 179 ends here. There is
    // no side to tell apart.
    case 179:
        return fn;
    default:
        // No flags, for ordinary keys and for codes without a row alike. XK_Caps_Lock (57) also
        // ends here, although its code lies among the modifiers.
        return 0;
    }
}

} // namespace KeyCodes

} // namespace talvoren

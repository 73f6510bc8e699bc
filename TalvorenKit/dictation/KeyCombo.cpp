/*
 * Names key combinations, judges whether one may be used as a shortcut, stores and reads them as
 * JSON, and decides what a talk key release means. The key tables are constant and built on first
 * use. label() and keyName() take names from them, while problem() compares the stored key name
 * with the sets of reserved keys, so spellings must agree between the tables and those sets.
 */
#include "dictation/KeyCombo.h"

#include <QHash>
#include <QJsonValue>
#include <QSet>
#include <QStringList>

#include <cmath>

namespace talvoren {

namespace {

// The codes follow no order (F1 is 122, F2 is 120), so a table is needed rather than a range. A
// key listed here also counts as a function key and may be used without a modifier.
const QHash<qint64, QString>& functionKeys() {
    static const QHash<qint64, QString> table{
        {122, "F1"},  {120, "F2"},  {99, "F3"},   {118, "F4"},  {96, "F5"},   {97, "F6"},   {98, "F7"},
        {100, "F8"},  {101, "F9"},  {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"},
        {113, "F15"}, {106, "F16"}, {64, "F17"},  {79, "F18"},  {80, "F19"},  {90, "F20"}};
    return table;
}

// "Tab", "Space", "`", "Page Up" and "Page Down" also appear in the reserved sets below; renaming
// one here alone would let its reserved shortcuts through.
const QHash<qint64, QString>& namedKeys() {
    static const QHash<qint64, QString> table{
        {49, "Space"}, {36, "Return"}, {48, "Tab"},      {53, "Esc"},        {51, "Backspace"},
        {117, "Delete"}, {123, "←"},   {124, "→"},       {125, "↓"},         {126, "↑"},
        {115, "Home"}, {119, "End"},   {116, "Page Up"}, {121, "Page Down"}, {50, "`"}};
    return table;
}

// Keys that Super or Shift+Super already use everywhere; taking them would break every application.
const QSet<QString>& standardShortcutKeys() {
    static const QSet<QString> keys{"Q", "W", "C", "V", "X", "Z",   "A",     "S",
                                    "T", "N", "O", "P", "F", "Tab", "Space", "`"};
    return keys;
}

// Keys that Control or Control-Shift already use in Linux applications: editing, files, finding,
// printing, closing, quitting and switching tabs.
const QSet<QString>& controlShortcutKeys() {
    static const QSet<QString> keys{"Q", "W", "C", "V", "X", "Z",   "Y",       "A",        "S",
                                    "F", "N", "O", "P", "T", "Tab", "Page Up", "Page Down"};
    return keys;
}

} // namespace

// Example: key code 49 with control and option gives "Ctrl+Alt+Space". The order of the tests
// fixes the order of the names.
QString KeyCombo::label() const {
    // The names printed on PC keyboards, joined the way Linux desktops write shortcuts. A named
    // key is written by its code, so that a name stored by an earlier version reads the same.
    QStringList parts;
    if (modifiers & control) parts << QStringLiteral("Ctrl");
    if (modifiers & option) parts << QStringLiteral("Alt");
    if (modifiers & shift) parts << QStringLiteral("Shift");
    if (modifiers & command) parts << QStringLiteral("Super");
    parts << namedKeys().value(keyCode, key);
    return parts.join(QLatin1Char('+'));
}

// The tables come first because Space, Tab and Return type only whitespace, which trimming would
// turn into nothing. Otherwise "a" becomes "A", and a key that typed nothing becomes, say, "Key
// 200".
QString KeyCombo::keyName(qint64 code, const std::optional<QString>& characters) {
    if (const auto f = functionKeys().constFind(code); f != functionKeys().constEnd()) return *f;
    if (const auto n = namedKeys().constFind(code); n != namedKeys().constEnd()) return *n;
    const QString typed = characters.value_or(QString()).trimmed().toUpper();
    if (!typed.isEmpty()) return typed;
    return QStringLiteral("Key %1").arg(code);
}

bool KeyCombo::isFunctionKey(qint64 code) {
    return functionKeys().contains(code);
}

std::optional<QString> KeyCombo::problem(bool allowBare) const {
    // Without the mask, a stray bit such as Caps Lock would make every comparison below miss.
    const quint64 mods = modifiers & modifierMask;
    // Function keys type no text, so they may stand bare or with Shift alone.
    if (!isFunctionKey(keyCode)) {
        if (mods == shift) return QStringLiteral("Shift alone would block capital letters");
        if (mods == 0) {
            if (!allowBare)
                return QStringLiteral("Add a modifier (Ctrl, Alt, Shift or Super), or use an F-key");
            // A bare key can break none of the rules below, which all need Super or Ctrl.
            return std::nullopt;
        }
    }
    // Only these exact modifier sets are reserved: Super+Shift+Z is refused, while Super+Alt+Z
    // passes.
    if ((mods == command || mods == (command | shift)) && standardShortcutKeys().contains(key))
        return label() + QStringLiteral(" is a standard desktop shortcut");
    if ((mods == control || mods == (control | shift)) && controlShortcutKeys().contains(key))
        return label() + QStringLiteral(" is a standard Linux shortcut");
    // Goes by code, so the Tab key is caught even when its stored name is not "Tab".
    if (keyCode == 48 && mods == command) return QStringLiteral("Super+Tab switches apps");
    return std::nullopt;
}

QString hint(TalkMode mode, const QString& key) {
    switch (mode) {
    case TalkMode::holdOrTap:
        return QStringLiteral("Hold %1 to dictate · tap for hands-free").arg(key);
    case TalkMode::hold:
        return QStringLiteral("Hold %1 to dictate").arg(key);
    case TalkMode::toggle:
        return QStringLiteral("Press %1 to start and stop dictating").arg(key);
    case TalkMode::doubleTap:
        return QStringLiteral("Hold %1 to dictate · double-tap for hands-free").arg(key);
    }
    return {};
}

// A locked take ignores the release however long the key was held, so that check comes before the
// mode.
TalkKeyLogic::Release TalkKeyLogic::onRelease(TalkMode mode, double held, bool locked) {
    if (locked) return Release::keepGoing;
    // Exactly 0.3 s already counts as a hold. In holdOrTap, 0.2 s locks hands-free and 0.8 s
    // finishes the take.
    const bool tap = held < tapSeconds;
    switch (mode) {
    case TalkMode::holdOrTap:
        return tap ? Release::lockHandsFree : Release::finish;
    case TalkMode::hold:
    case TalkMode::doubleTap:
        // Both modes give the same answer for a tap, so a caller that treats them differently must
        // look at the mode itself.
        return tap ? Release::noteTap : Release::finish;
    case TalkMode::toggle:
        return Release::keepGoing;
    }
    return Release::keepGoing;
}

QString title(ShortcutAction action) {
    switch (action) {
    case ShortcutAction::cancel:
        return QStringLiteral("Cancel dictation");
    case ShortcutAction::handsFree:
        return QStringLiteral("Start or stop hands-free");
    case ShortcutAction::pasteLast:
        return QStringLiteral("Paste last dictation");
    case ShortcutAction::meeting:
        return QStringLiteral("Start or stop meeting notes");
    case ShortcutAction::scratchpad:
        return QStringLiteral("Open Scratchpad");
    case ShortcutAction::palette:
        return QStringLiteral("Find anything (command palette)");
    case ShortcutAction::writeIn:
        return QStringLiteral("Switch the language you write in");
    }
    return {};
}

// QJsonValue has no unsigned 64-bit form, hence the cast; the four modifier bits fit easily.
QJsonObject KeyCombo::toJson() const {
    return {{QStringLiteral("keyCode"), keyCode},
            {QStringLiteral("modifiers"), static_cast<qint64>(modifiers)},
            {QStringLiteral("key"), key}};
}

// All or nothing: one missing or malformed field rejects the whole combination, so no half-read
// shortcut gets used.
std::optional<KeyCombo> KeyCombo::fromJson(const QJsonObject& json) {
    const QJsonValue code = json.value(QLatin1String("keyCode"));
    const QJsonValue mods = json.value(QLatin1String("modifiers"));
    const QJsonValue key = json.value(QLatin1String("key"));
    // A missing field reads as undefined and fails here. isDouble() holds for any JSON number,
    // whole or not, so wholeness is checked separately below.
    if (!code.isDouble() || !mods.isDouble() || !key.isString()) return std::nullopt;
    const double c = code.toDouble();
    const double m = mods.toDouble();
    // Whole numbers within the integer types only (non-negative modifiers), checked before any
    // cast: casting a double outside the target's range is undefined.
    constexpr double codeLimit = 9223372036854775808.0;      // 2^63
    constexpr double modifierLimit = 18446744073709551616.0; // 2^64
    // The upper limit is excluded because 2^63 itself does not fit, while -2^63 does. The negated
    // form also rejects NaN, for which each comparison is false; 49.5 fails because it truncates
    // to 49.
    if (!(c >= -codeLimit && c < codeLimit) || std::trunc(c) != c) return std::nullopt;
    if (!(m >= 0 && m < modifierLimit) || std::trunc(m) != m) return std::nullopt;
    // The name is kept as stored, even when empty, and unknown modifier bits are kept as well.
    return KeyCombo{static_cast<qint64>(c), static_cast<quint64>(m), key.toString()};
}

} // namespace talvoren

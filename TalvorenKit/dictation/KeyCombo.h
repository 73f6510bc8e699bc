#pragma once

#include "settings/RawEnum.h"

#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace talvoren {

// A key combination. Modifier bits and key codes keep the macOS event values, which stored
// settings hold; the key monitor maps them to the keyboard at its edge.
struct KeyCombo {
    static constexpr quint64 shift = 0x20000;
    static constexpr quint64 control = 0x40000;
    static constexpr quint64 option = 0x80000;
    static constexpr quint64 command = 0x100000;

    qint64 keyCode = 0;
    quint64 modifiers = 0;
    QString key;

    // The four modifier bits a combination may carry; other event bits (Caps Lock, fn, keypad)
    // never take part in matching.
    static constexpr quint64 modifierMask = shift | control | option | command;

    // The modifiers present as Ctrl, Alt, Shift and Super, then the key's name, joined by "+".
    QString label() const;

    // The display name of a key: F-keys and named keys by code, else what it typed (upper-cased),
    // else "Key " and the code.
    static QString keyName(qint64 code, const std::optional<QString>& characters);
    static bool isFunctionKey(qint64 code);
    // Why this combination would break typing or a system shortcut; none when it may be used.
    std::optional<QString> problem(bool allowBare) const;

    QJsonObject toJson() const;
    static std::optional<KeyCombo> fromJson(const QJsonObject& json);
    friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

enum class TalkMode { holdOrTap, hold, toggle, doubleTap };
template <>
struct RawEnum<TalkMode> {
    static constexpr std::array table{std::pair{TalkMode::holdOrTap, "holdOrTap"}, std::pair{TalkMode::hold, "hold"},
                                      std::pair{TalkMode::toggle, "toggle"}, std::pair{TalkMode::doubleTap, "doubleTap"}};
};

// One-line help for a talk mode, with the talk key's display name.
QString hint(TalkMode mode, const QString& key);

// What a release of the talk key means.
namespace TalkKeyLogic {
enum class Release { finish, lockHandsFree, noteTap, keepGoing };
// A press shorter than this is a tap.
inline constexpr double tapSeconds = 0.3;
Release onRelease(TalkMode mode, double held, bool locked);
} // namespace TalkKeyLogic

enum class SoundTheme { chimes, classic, off };
template <>
struct RawEnum<SoundTheme> {
    static constexpr std::array table{std::pair{SoundTheme::chimes, "chimes"}, std::pair{SoundTheme::classic, "classic"},
                                      std::pair{SoundTheme::off, "off"}};
};
// The name the settings and the appearance page show.
inline QString label(SoundTheme theme) {
    switch (theme) {
    case SoundTheme::chimes:
        return QStringLiteral("Chimes (synthesized)");
    case SoundTheme::classic:
        return QStringLiteral("Classic (system sounds)");
    case SoundTheme::off:
        return QStringLiteral("Off");
    }
    return {};
}

// The extra global shortcuts.
enum class ShortcutAction { cancel, handsFree, pasteLast, meeting, scratchpad, palette, writeIn };
template <>
struct RawEnum<ShortcutAction> {
    static constexpr std::array table{
        std::pair{ShortcutAction::cancel, "cancel"},         std::pair{ShortcutAction::handsFree, "handsFree"},
        std::pair{ShortcutAction::pasteLast, "pasteLast"},   std::pair{ShortcutAction::meeting, "meeting"},
        std::pair{ShortcutAction::scratchpad, "scratchpad"}, std::pair{ShortcutAction::palette, "palette"},
        std::pair{ShortcutAction::writeIn, "writeIn"}};
};
// The action's name as the settings show it and name it in conflicts.
QString title(ShortcutAction action);

} // namespace talvoren

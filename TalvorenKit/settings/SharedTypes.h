/*
 * Defines the enumerations and small records that settings code passes around and stores. Each
 * enumeration has a RawEnum table, which toRaw, fromRaw and allCases read, so the strings there
 * are the stored form and the enumerator names can change without touching saved data. Snippet and
 * AppToneRule carry their own id and convert to and from JSON, the rule using the Tone table for
 * its tone.
 */
#pragma once

#include "settings/RawEnum.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <utility>

namespace talvoren {

// AppToneRule stores a tone by its raw string, so changing a string in the table makes rules saved
// with the old one unreadable.
enum class Tone { formal, casual, veryCasual, prompt };
template <>
struct RawEnum<Tone> {
    // The pairs deduce their second type as const char*, not as arrays of different lengths, which
    // lets std::array deduce one element type and the size. A case left out here still compiles,
    // but toRaw would give an empty string for it and fromRaw could never return it.
    static constexpr std::array table{std::pair{Tone::formal, "formal"}, std::pair{Tone::casual, "casual"},
                                      std::pair{Tone::veryCasual, "veryCasual"}, std::pair{Tone::prompt, "prompt"}};
};
QString shortLabel(Tone tone);

// `automatic` is stored as "auto", a C++ keyword.
enum class CleanupMode { automatic, apple, api, rules, off };
template <>
struct RawEnum<CleanupMode> {
    // Only the stored text counts when reading: fromRaw takes "auto" and gives no value for
    // "automatic".
    static constexpr std::array table{std::pair{CleanupMode::automatic, "auto"}, std::pair{CleanupMode::apple, "apple"},
                                      std::pair{CleanupMode::api, "api"}, std::pair{CleanupMode::rules, "rules"},
                                      std::pair{CleanupMode::off, "off"}};
};

// The table order below is also the order in which allCases lists the modes.
enum class DictationMode { dictation, command, ask };
template <>
struct RawEnum<DictationMode> {
    static constexpr std::array table{std::pair{DictationMode::dictation, "dictation"},
                                      std::pair{DictationMode::command, "command"},
                                      std::pair{DictationMode::ask, "ask"}};
};

// `none` is a real choice stored as "none", distinct from the empty optional that fromRaw gives
// for unknown text.
enum class RegionalFormat { none, india, us, uk };
template <>
struct RawEnum<RegionalFormat> {
    static constexpr std::array table{std::pair{RegionalFormat::none, "none"}, std::pair{RegionalFormat::india, "india"},
                                      std::pair{RegionalFormat::us, "us"}, std::pair{RegionalFormat::uk, "uk"}};
};

// A new key needs an entry in the table below and a case in both keyCodes and label; without those
// cases it would have no key codes and an empty name.
enum class HotkeyKey { fn, rightOption, rightCommand, rightControl, leftOption, leftControl, rightShift };
template <>
struct RawEnum<HotkeyKey> {
    static constexpr std::array table{
        std::pair{HotkeyKey::fn, "fn"},
        std::pair{HotkeyKey::rightOption, "rightOption"},
        std::pair{HotkeyKey::rightCommand, "rightCommand"},
        std::pair{HotkeyKey::rightControl, "rightControl"},
        std::pair{HotkeyKey::leftOption, "leftOption"},
        std::pair{HotkeyKey::leftControl, "leftControl"},
        std::pair{HotkeyKey::rightShift, "rightShift"},
    };
};
// The virtual key codes that count as this key in modifier-change events.
QSet<qint64> keyCodes(HotkeyKey key);

// What happens to playing media while the user dictates.
enum class PlaybackMode { ask, mute, hear };
template <>
struct RawEnum<PlaybackMode> {
    static constexpr std::array table{std::pair{PlaybackMode::ask, "ask"}, std::pair{PlaybackMode::mute, "mute"},
                                      std::pair{PlaybackMode::hear, "hear"}};
};
QString label(PlaybackMode mode);
// The talk key as the screens name it: "Right Alt", "Fn", …
QString label(HotkeyKey key);

// UUIDs are written upper-case in the 36-character form and read in either case.
QString uuidText(const QUuid& id);
// Gives no value for text of another length or text that does not parse; the all-zero UUID is
// accepted.
std::optional<QUuid> uuidFromText(const QString& text);

// The id is part of the value: two snippets built from the same trigger and expansion get
// different random ids and compare unequal, while a copy compares equal.
struct Snippet {
    // Drawn anew for every object constructed without a source to copy, including one that
    // fromJson is about to give its stored id.
    QUuid id = QUuid::createUuid();
    QString trigger;
    QString expansion;

    Snippet() = default;
    Snippet(QString trigger_, QString expansion_)
        : trigger(std::move(trigger_)), expansion(std::move(expansion_)) {}

    QJsonObject toJson() const;
    static std::optional<Snippet> fromJson(const QJsonObject& json);
    friend bool operator==(const Snippet&, const Snippet&) = default;
};

// Ties an app's bundle identifier to a tone and keeps the app's name beside it. As with Snippet,
// equality includes the id, so two rules for the same app and tone still differ.
struct AppToneRule {
    QUuid id = QUuid::createUuid();
    QString bundleID;
    QString appName;
    // Applies only to a default-constructed rule; fromJson never falls back to it.
    Tone tone = Tone::casual;

    AppToneRule() = default;
    AppToneRule(QString bundleID_, QString appName_, Tone tone_)
        : bundleID(std::move(bundleID_)), appName(std::move(appName_)), tone(tone_) {}

    QJsonObject toJson() const;
    static std::optional<AppToneRule> fromJson(const QJsonObject& json);
    friend bool operator==(const AppToneRule&, const AppToneRule&) = default;
};

} // namespace talvoren

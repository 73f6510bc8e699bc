/*
 * Turns the shared enumerations into labels and key codes, and the two records into JSON and back.
 * toJson writes ids with uuidText and the tone by its raw string; fromJson reverses this and
 * yields a record only when every field is there and parses. The JSON names appear in both
 * directions and have to change together.
 */
#include "settings/SharedTypes.h"

#include "settings/JsonFields.h"

#include <QJsonValue>

namespace talvoren {

QString shortLabel(Tone tone) {
    switch (tone) {
    case Tone::formal: return QStringLiteral("Formal");
    case Tone::casual: return QStringLiteral("Casual");
    case Tone::veryCasual: return QStringLiteral("Very casual");
    case Tone::prompt: return QStringLiteral("Prompt mode");
    }
    return {};
}

// Returns a set because fn answers to two codes, so callers should test membership. A value
// outside the enumeration gives an empty set, which matches no key.
QSet<qint64> keyCodes(HotkeyKey key) {
    switch (key) {
    case HotkeyKey::fn: return {63, 179}; // Function and Globe
    case HotkeyKey::rightOption: return {61};
    case HotkeyKey::rightCommand: return {54};
    case HotkeyKey::rightControl: return {62};
    case HotkeyKey::leftOption: return {58};
    case HotkeyKey::leftControl: return {59};
    case HotkeyKey::rightShift: return {60};
    }
    return {};
}

// These are display names in PC keyboard terms, separate from the stored raw strings: rightOption
// is stored as "rightOption" but shown as "Right Alt".
QString label(HotkeyKey key) {
    switch (key) {
    case HotkeyKey::fn:
        return QStringLiteral("Fn");
    case HotkeyKey::rightOption:
        return QStringLiteral("Right Alt");
    case HotkeyKey::rightCommand:
        return QStringLiteral("Right Super");
    case HotkeyKey::rightControl:
        return QStringLiteral("Right Ctrl");
    case HotkeyKey::leftOption:
        return QStringLiteral("Left Alt");
    case HotkeyKey::leftControl:
        return QStringLiteral("Left Ctrl");
    case HotkeyKey::rightShift:
        return QStringLiteral("Right Shift");
    }
    return {};
}

QString label(PlaybackMode mode) {
    switch (mode) {
    case PlaybackMode::ask: return QStringLiteral("Ask me");
    case PlaybackMode::mute: return QStringLiteral("Mute it while I talk");
    case PlaybackMode::hear: return QStringLiteral("Let Talvoren hear it");
    }
    return {};
}

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> uuidFromText(const QString& text) {
    // QUuid::fromString also accepts the 38-character form in braces; the length check keeps that
    // out.
    if (text.size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // A failed parse gives the null UUID, the same value as the all-zero text. Comparing the text
    // tells the two apart, so a null id written by uuidText can be read back.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000")) return std::nullopt;
    return id;
}

QJsonObject Snippet::toJson() const {
    return {{QStringLiteral("id"), uuidText(id)},
            {QStringLiteral("trigger"), trigger},
            {QStringLiteral("expansion"), expansion}};
}

std::optional<Snippet> Snippet::fromJson(const QJsonObject& json) {
    const auto idText = JsonFields::string(json, "id");
    const auto trigger = JsonFields::string(json, "trigger");
    const auto expansion = JsonFields::string(json, "expansion");
    if (!idText || !trigger || !expansion) return std::nullopt;
    const auto id = uuidFromText(*idText);
    if (!id) return std::nullopt;
    Snippet s(*trigger, *expansion);
    // The constructor has already drawn a random id; the stored one must replace it, or the
    // snippet would change identity on each load.
    s.id = *id;
    return s;
}

QJsonObject AppToneRule::toJson() const {
    return {{QStringLiteral("id"), uuidText(id)},
            {QStringLiteral("bundleID"), bundleID},
            {QStringLiteral("appName"), appName},
            {QStringLiteral("tone"), toRaw(tone)}};
}

// One bad field rejects the whole rule. The tone is matched exactly, so "veryCasual" is read while
// "VeryCasual" gives none; no default tone is put in its place.
std::optional<AppToneRule> AppToneRule::fromJson(const QJsonObject& json) {
    const auto idText = JsonFields::string(json, "id");
    const auto bundleID = JsonFields::string(json, "bundleID");
    const auto appName = JsonFields::string(json, "appName");
    const auto toneText = JsonFields::string(json, "tone");
    if (!idText || !bundleID || !appName || !toneText) return std::nullopt;
    const auto id = uuidFromText(*idText);
    const auto tone = fromRaw<Tone>(*toneText);
    if (!id || !tone) return std::nullopt;
    AppToneRule r(*bundleID, *appName, *tone);
    r.id = *id;
    return r;
}

} // namespace talvoren

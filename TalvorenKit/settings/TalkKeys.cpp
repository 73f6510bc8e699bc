/*
 * Holds one process-wide test for which talk keys exist, which working asks on each call, and
 * names the keys to show beside a talk key.
 */
#include "settings/TalkKeys.h"

#include "settings/SharedTypes.h"

namespace talvoren::TalkKeys {

namespace {
std::function<bool(HotkeyKey)>& keyboardHas() {
    static std::function<bool(HotkeyKey)> has;
    return has;
}
} // namespace

void setKeyboardHas(std::function<bool(HotkeyKey)> has) {
    keyboardHas() = std::move(has);
}

HotkeyKey working(HotkeyKey chosen) {
    const auto& has = keyboardHas();
    return !has || has(chosen) ? chosen : HotkeyKey::rightControl;
}

QString label(HotkeyKey key) {
    return talvoren::label(key);
}

QString controlLabel(std::optional<HotkeyKey> talkKey) {
    // An empty optional equals no key, so a combination falls through to plain "Ctrl".
    if (talkKey == HotkeyKey::rightControl) return QStringLiteral("Left Ctrl");
    if (talkKey == HotkeyKey::leftControl) return QStringLiteral("Right Ctrl");
    return QStringLiteral("Ctrl");
}

QString shiftLabel(std::optional<HotkeyKey> talkKey) {
    return talkKey == HotkeyKey::rightShift ? QStringLiteral("Left Shift") : QStringLiteral("Shift");
}

} // namespace talvoren::TalkKeys

#include "settings/TalkKeys.h"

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
    switch (key) {
    case HotkeyKey::fn:
        return QStringLiteral("Fn");
    case HotkeyKey::rightOption:
        return QStringLiteral("Right ⌥");
    case HotkeyKey::rightCommand:
        return QStringLiteral("Right ⌘");
    case HotkeyKey::rightControl:
        return QStringLiteral("Right ⌃");
    case HotkeyKey::leftOption:
        return QStringLiteral("Left ⌥");
    case HotkeyKey::leftControl:
        return QStringLiteral("Left ⌃");
    case HotkeyKey::rightShift:
        return QStringLiteral("Right ⇧");
    }
    return {};
}

} // namespace talvoren::TalkKeys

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

} // namespace talvoren::TalkKeys

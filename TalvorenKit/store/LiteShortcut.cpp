/*
 * Grabs one desktop-wide key, remembers the outcome for the life of the process and turns a
 * failure into words for the pages. install() fills the shared state that result() and problem()
 * read, so both have nothing to report before it.
 */
#include "store/LiteShortcut.h"

#include "platform/KeyboardTap.h"

#include <memory>

namespace talvoren::LiteShortcut {

std::function<void()> handler;

namespace {
// Held for the life of the process, since the grab belongs to this object.
std::unique_ptr<GlobalHotKey> s_key;
std::optional<GlobalHotKey::Result> s_result;
} // namespace

QString keyName() {
    return QStringLiteral("Ctrl+Alt+Space");
}

GlobalHotKey::Result install() {
    // A failure is remembered too, so there is no second try until a restart, as the message for a
    // taken key says.
    if (s_result) return *s_result;
    s_key = GlobalHotKey::desktop();
    s_result = s_key->grab(keyCode, KeyFlags::control | KeyFlags::option, [] {
        // Looked up at each press, so the handler may be set or replaced after install(); while it
        // is empty, presses do nothing.
        if (handler) handler();
    });
    return *s_result;
}

std::optional<GlobalHotKey::Result> result() {
    return s_result;
}

QString problem(bool besideTheButton) {
    return s_result ? problem(*s_result, besideTheButton) : QString();
}

QString problem(GlobalHotKey::Result result, bool besideTheButton) {
    const QString button =
        besideTheButton ? QStringLiteral("the button here") : QStringLiteral("the button on the Dictate page");
    switch (result) {
    case GlobalHotKey::Result::registered:
        return {};
    case GlobalHotKey::Result::taken:
        return QStringLiteral(
                   "%1 is taken by another program, so it can't start dictation. Free it there and "
                   "restart Talvoren, or use %2.")
            .arg(keyName(), button);
    case GlobalHotKey::Result::noKey:
        return QStringLiteral("This keyboard has no Space key Talvoren can listen to. Use %1.").arg(button);
    case GlobalHotKey::Result::noDesktop:
        return QStringLiteral("%1 works only on an X11 desktop. Use %2.").arg(keyName(), button);
    }
    return {};
}

} // namespace talvoren::LiteShortcut

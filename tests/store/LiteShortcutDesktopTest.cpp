// The store edition's hot key through the real X server: pressed with XTest, and refused when
// another client holds the combination first.
#include <gtest/gtest.h>

#include "platform/GlobalHotKey.h"
#include "platform/KeyboardTap.h"
#include "settings/AppSettings.h"
#include "store/LiteDictatePage.h"
#include "store/LiteDictation.h"
#include "store/LiteSettingsPage.h"
#include "store/LiteShortcut.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/XTestKeyboard.h"

#include <QLabel>

#include <X11/Xlib.h>

namespace talvoren {
namespace {

constexpr quint64 controlOption = KeyFlags::control | KeyFlags::option;

class LiteShortcutDesktop : public testing::XTestKeyboard {
protected:
    void chord() {
        key(XK_Control_L, true);
        key(XK_Alt_L, true);
        key(XK_space, true);
        key(XK_space, false);
        key(XK_Alt_L, false);
        key(XK_Control_L, false);
    }
};

// Another program holding Control-Alt-Space on its own connection.
class OtherClient {
public:
    OtherClient() : m_display(XOpenDisplay(nullptr)) {
        const KeyCode space = XKeysymToKeycode(m_display, XK_space);
        XGrabKey(m_display, space, ControlMask | Mod1Mask, DefaultRootWindow(m_display), False, GrabModeAsync,
                 GrabModeAsync);
        XSync(m_display, False);
    }
    ~OtherClient() { XCloseDisplay(m_display); }

private:
    Display* m_display;
};

TEST_F(LiteShortcutDesktop, PressesArriveOncePerPress) {
    auto hotKey = GlobalHotKey::desktop();
    int presses = 0;
    ASSERT_EQ(hotKey->grab(LiteShortcut::keyCode, controlOption, [&] { ++presses; }),
              GlobalHotKey::Result::registered);
    chord();
    ASSERT_TRUE(testing::waitFor([&] { return presses == 1; }));
    chord();
    ASSERT_TRUE(testing::waitFor([&] { return presses == 2; }));
    // Space alone is not the combination.
    tap(XK_space);
    chord();
    ASSERT_TRUE(testing::waitFor([&] { return presses == 3; }));
}

TEST_F(LiteShortcutDesktop, AKeyHeldByAnotherProgramIsReportedOnThePages) {
    {
        OtherClient other;
        auto hotKey = GlobalHotKey::desktop();
        EXPECT_EQ(hotKey->grab(LiteShortcut::keyCode, controlOption, [] {}), GlobalHotKey::Result::taken);

        ASSERT_EQ(LiteShortcut::install(), GlobalHotKey::Result::taken);
        const QString problem = LiteShortcut::problem(true);
        EXPECT_TRUE(problem.contains("Ctrl+Alt+Space is taken by another program")) << problem.toStdString();
        EXPECT_TRUE(problem.endsWith("or use the button here.")) << problem.toStdString();

        testing::MemoryPreferences standard, scratch;
        testing::MemorySecretStore secrets;
        AppSettings settings(standard, scratch, secrets, LocaleInfo{"US", {"en-US"}});
        LiteDictation dictation(LiteDictation::Services::application());
        LiteDictatePage page(dictation, settings);
        EXPECT_FALSE(page.shortcutProblem()->isHidden());
        EXPECT_EQ(page.shortcutProblem()->text(), problem);
        // The line above the red text no longer offers the key it cannot have.
        const QString hint = page.findChild<QLabel*>(QStringLiteral("shortcutHint"))->text();
        EXPECT_FALSE(hint.contains("to dictate, then")) << hint.toStdString();
        // The Settings page has no record button: it points to the Dictate page's.
        LiteSettingsPage settingsPage(settings);
        auto* caption = settingsPage.findChild<QLabel*>(QStringLiteral("shortcutProblem"));
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), LiteShortcut::problem(false));
        EXPECT_TRUE(caption->text().endsWith("or use the button on the Dictate page.")) << caption->text().toStdString();
    }
    // Once the other program lets go, the key can be had.
    auto hotKey = GlobalHotKey::desktop();
    EXPECT_EQ(hotKey->grab(LiteShortcut::keyCode, controlOption, [] {}), GlobalHotKey::Result::registered);
}

} // namespace
} // namespace talvoren

// The shortcut recorder in a real window of the private X display while the app's key monitor
// holds its combinations, keys pressed through XTest.
#include "dictation/HotkeyMonitor.h"
#include "dictation/ShortcutRecorder.h"
#include "support/WaitFor.h"

#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

// Last: the X headers define short macro names.
#include "support/XTestKeyboard.h"

namespace talvoren {
namespace {

using ShortcutRecorderDesktop = testing::XTestKeyboard;
using testing::waitFor;

// Counts the Control releases a window is handed. (Xlib names KeyRelease too.)
#pragma push_macro("KeyRelease")
#undef KeyRelease
class ControlReleases : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Control)
            ++count;
        return false;
    }
};
#pragma pop_macro("KeyRelease")

// A combination the app already uses reaches the recorder listening in the settings window, which
// names the conflict; once it stops listening the app has the combination again.
TEST_F(ShortcutRecorderDesktop, AnAlreadyUsedCombinationIsReported) {
    const KeyCombo palette{40, KeyCombo::control | KeyCombo::option, QStringLiteral("K")};
    const QString used = QStringLiteral("Already used for “Find anything (command palette)”");
    HotkeyMonitor monitor(HotkeyKey::rightControl);
    int fired = 0;
    monitor.onAction = [&](ShortcutAction) { return ++fired, true; };
    monitor.setActions({{ShortcutAction::palette, palette}});
    ASSERT_TRUE(monitor.start());

    QWidget window;
    window.setWindowTitle(QStringLiteral("Shortcut settings"));
    auto* recorder = new ShortcutRecorder(std::nullopt, false, [&](const KeyCombo& combo) {
        return combo == palette ? std::optional<QString>(used) : std::nullopt;
    });
    recorder->beep = [] {};
    (new QVBoxLayout(&window))->addWidget(recorder);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }));

    auto pressPalette = [&] {
        key(XK_Control_L, true);
        key(XK_Alt_L, true);
        tap(XK_k);
        key(XK_Alt_L, false);
        key(XK_Control_L, false);
    };
    // The accessibility bridge holds each key until the registry answers, and a key it still holds
    // when the window goes is never freed: the test ends once the window has had both presses'
    // Control releases, the last keys it is sent. (A slow run may hand over the first only after
    // the second press began.)
    ControlReleases released;
    window.installEventFilter(&released);
    recorder->start();
    pressPalette();
    EXPECT_TRUE(waitFor([&] { return recorder->error() == used; }));
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(fired, 0);

    recorder->stop();
    pressPalette();
    EXPECT_TRUE(waitFor([&] { return fired == 1; }));
    EXPECT_TRUE(waitFor([&] { return released.count >= 2; }));
}

} // namespace
} // namespace talvoren

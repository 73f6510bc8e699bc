/*
 * Drives the General settings tab through a real X display and, where there is one, a real sound
 * server. Pointer and key events are sent with XTest, so they reach the tab through the window
 * system and arrive some time after the call; that is why the tests wait for a state instead of
 * reading it at once. Each test calls show() first, which builds the tab and waits until its
 * window is active, then works the controls and compares the stored settings. Reopening the
 * fixture's settings at the end checks that the choice was kept.
 */
#include "settings-window/GeneralTab.h"

#include "dictation/ShortcutRecorder.h"
#include "platform/AppNotifications.h"
#include "settings-window/SettingsFixture.h"
#include "support/VirtualMic.h"
#include "ui/SettingsKit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

// Last: the X headers define names that clash with Qt and GoogleTest.
#include "support/XTestKeyboard.h"

namespace talvoren {
namespace {

using testing::child;
using testing::SettingsFixture;

class GeneralTabDesktopTest : public testing::XTestKeyboard {
protected:
    // Declared before the tab, so it is destroyed after it: the tab works with services that come
    // from this fixture.
    SettingsFixture f;
    std::unique_ptr<GeneralTab> tab;

    void show(GeneralTabServices services) {
        tab = std::make_unique<GeneralTab>(std::move(services));
        tab->resize(700, 800);
        tab->show();
        tab->raise();
        tab->activateWindow();
        ASSERT_TRUE(testing::waitFor([&] { return tab->isActiveWindow(); }));
    }
    // Clicks the middle of a control with the pointer, as the user does; that also gives the
    // window the keyboard.
    void clickOn(QWidget* control) {
        tab->form()->ensureWidgetVisible(control);
        // Scrolling moves the control, so pending events run before its screen position is taken.
        QCoreApplication::processEvents();
        pressAt(control);
    }
    static void pressAt(QWidget* control) {
        // Qt gives device-independent pixels and X expects physical ones; the two agree at a scale
        // of 1.
        const QPoint at = control->mapToGlobal(control->rect().center());
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        // The motion has to come first, because a button event lands wherever the pointer is.
        // Screen -1 means the one the pointer is on.
        XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        XCloseDisplay(display);
    }
    // Focuses a control of the tab for the keyboard, scrolled into view.
    void focus(QWidget* control) {
        tab->form()->ensureWidgetVisible(control);
        control->setFocus();
        ASSERT_TRUE(testing::waitFor([&] { return control->hasFocus(); }));
    }
};

TEST_F(GeneralTabDesktopTest, RecordsATalkKeyCombinationPressedOnTheKeyboard) {
    show(f.services());
    auto* recorder = child<ShortcutRecorder>(tab.get(), "talkCombo");
    recorder->beep = [] {};
    clickOn(recorder->findChild<QPushButton*>());
    ASSERT_TRUE(testing::waitFor([&] { return recorder->isRecording(); }));
    // Control and Alt stay down from the refused K to the accepted J, so this also checks that a
    // refusal leaves the recorder running with the modifiers still held.
    key(XK_Control_L, true);
    key(XK_Alt_L, true);
    tap(XK_k);
    EXPECT_TRUE(testing::waitFor([&] {
        return recorder->error() == QStringLiteral("Already used for “Find anything (command palette)”");
    }));
    EXPECT_TRUE(recorder->isRecording());
    tap(XK_j);
    // A key left down on the X server would change what later key presses mean.
    key(XK_Alt_L, false);
    key(XK_Control_L, false);
    ASSERT_TRUE(testing::waitFor([&] { return f.settings->talkCombo().has_value(); }));
    // The left Alt key is stored as the option modifier and shown as Alt in the label read back
    // below.
    EXPECT_EQ(f.settings->talkCombo(), (KeyCombo{38, KeyCombo::control | KeyCombo::option, "J"}));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(child<QComboBox>(tab.get(), "hotkey")->isEnabled());
    f.reopen();
    EXPECT_EQ(f.settings->talkKeyLabel(), "Ctrl+Alt+J");
}

TEST_F(GeneralTabDesktopTest, ChoosesAMicrophoneOfTheSoundServer) {
    if (!testing::VirtualMic::serverAvailable()) return;
    // A new microphone changes the device list other test programs on the server read.
    const testing::ServerDefaultsLock sound;
    auto mic = testing::VirtualMic::create(QStringLiteral("Settings Test Mic"));
    ASSERT_TRUE(mic);
    auto services = f.services();
    // The device functions are replaced with the real ones, so that the list comes from the sound
    // server instead of the fixture.
    services.inputs = [] { return AudioDevices::inputs(); };
    services.automaticInput = [](bool preferBuiltIn) { return AudioDevices::automatic(preferBuiltIn); };
    services.kind = [](const AudioDevice& device) { return AudioDevices::kind(device); };
    show(services);
    auto* box = child<QComboBox>(tab.get(), "inputDeviceUID");
    const int target = box->findData(mic->uid());
    ASSERT_GE(target, 0);
    EXPECT_EQ(box->itemText(target), "Settings Test Mic");
    EXPECT_TRUE(box->itemText(0).startsWith("Automatic ("));
    focus(box);
    // Each press waits for the index to move before the next is sent, and the number of presses is
    // bounded by the number of items, so the loop ends even if the target is never reached. The
    // wait asks for a different index, not the next one, since the list contains a divider.
    for (int presses = 0; box->currentIndex() != target && presses < box->count(); ++presses) {
        const int before = box->currentIndex();
        tap(XK_Down);
        ASSERT_TRUE(testing::waitFor([&] { return box->currentIndex() != before; }));
    }
    ASSERT_TRUE(testing::waitFor([&] { return f.settings->inputDeviceUID() == mic->uid(); }));
    // Preferring the built-in microphone matters only to the automatic choice, so its box goes
    // once a device is chosen.
    EXPECT_FALSE(testing::shown(child<QWidget>(tab.get(), "preferBuiltInMic"), tab.get()));

    // Unplugged, it stays chosen and says that Automatic stands in.
    mic->unplug();
    // The text is read straight after the signal with no wait, so the tab has to rebuild its list
    // inside the signal's handler.
    Q_EMIT AppNotifications::shared().audioDevicesChanged();
    EXPECT_EQ(box->currentText(), "Not connected: using Automatic");
    f.reopen();
    EXPECT_EQ(f.settings->inputDeviceUID(), mic->uid());
}

// The app's own file dialog, driven through its widgets from inside its modal loop: the test
// picks the file and presses the dialog's accept button, as the user would.
TEST_F(GeneralTabDesktopTest, AddsABlockedAppChosenInTheFileDialogAndRemovesIt) {
    const QString applications =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/applications";
    ASSERT_TRUE(QDir().mkpath(applications));
    const QString desktopFile = applications + "/org.example.Notes.desktop";
    {
        // The block closes the file, so its contents are on disk before the dialog and the name
        // lookup read it.
        QFile out(desktopFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("[Desktop Entry]\nType=Application\nName=Example Notes\nExec=true\n");
    }
    // The platform's own dialog would be another program's window; Qt's is the app's widgets.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    auto services = f.services();
    services.chooseApps = &GeneralTabServices::chooseAppsDialog;
    services.appName = &GeneralTabServices::installedAppName;
    show(services);

    QString acceptLabel;
    bool accepted = false;
    QElapsedTimer deadline;
    deadline.start();
    // A click that enters a modal loop returns only after the dialog has closed, so the timer must
    // be running before it. Each tick looks for the visible dialog and otherwise waits for the
    // next one.
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            // Never leave a modal loop running past the deadline: the test fails instead of hanging.
            if (deadline.hasExpired(10000)) {
                driver.stop();
                if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            }
            return;
        }
        // Stopped before the dialog is touched, so that no further tick acts on it while the click
        // is handled.
        driver.stop();
        acceptLabel = dialog->labelText(QFileDialog::Accept);
        dialog->selectFile(desktopFile);
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == acceptLabel && button->isEnabled()) {
                button->click();
                accepted = true;
                return;
            }
        // With no enabled accept button the dialog is closed anyway, which ends the modal loop and
        // leaves accepted false for the check below.
        dialog->reject();
    });
    driver.start();
    auto* choose = child<QPushButton>(tab.get(), "addBlockedApp");
    EXPECT_EQ(choose->text(), "Choose apps…");
    choose->click();
    ASSERT_TRUE(testing::waitFor([&] { return !driver.isActive() && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(acceptLabel, "Turn Off Here");
    EXPECT_TRUE(accepted);
    ASSERT_TRUE(testing::waitFor([&] { return !f.settings->blockedApps().isEmpty(); }));
    // The stored id is the desktop file's name without its extension.
    EXPECT_EQ(f.settings->blockedApps(), QStringList{"org.example.Notes"});
    ASSERT_TRUE(testing::waitFor([&] {
        const auto* list = child<QWidget>(tab.get(), "blockedApps");
        for (const QLabel* label : list->findChildren<QLabel*>())
            if (label->text() == "Example Notes") return true;
        return false;
    }));
    // The rebuilt row's button; the one it replaced is hidden until it is deleted.
    ASSERT_TRUE(testing::waitFor([&] {
        for (const QPushButton* button : tab->findChildren<QPushButton*>("addBlockedApp"))
            if (!button->isHidden()) return button->text() == "Add app…";
        return false;
    }));

    child<QToolButton>(tab.get(), "unblock:org.example.Notes")->click();
    EXPECT_TRUE(f.settings->blockedApps().isEmpty());
    f.reopen();
    EXPECT_TRUE(f.settings->blockedApps().isEmpty());
    // The attribute belongs to the whole process, so it is put back for the tests that run after
    // this one.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
    QFile::remove(desktopFile);
}

} // namespace
} // namespace talvoren

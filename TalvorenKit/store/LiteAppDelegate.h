#pragma once

#include "platform/GlobalHotKey.h"
#include "shell/ShellWindows.h"
#include "store/LitePanel.h"

#include <QAction>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

namespace talvoren {

class AppSettings;
class LiteDictation;
class MeetingToggle;
class Preferences;

// The store edition's application delegate: no tray icon, no talk key and no indicator. It runs
// the edition's launch, answers the meeting toggle, owns the one global hot key and its floating
// panel, and shows the shared main window with the edition's pages.
//
// Main thread.
class LiteAppDelegate : public QObject {
    Q_OBJECT
public:
    struct Services {
        AppSettings* settings = nullptr;
        Preferences* defaults = nullptr; // window frames
        LiteDictation* dictation = nullptr;
        MeetingToggle* meetings = nullptr; // may be null: the toggle then does nothing
        ShellWindows::Factories windows;
        std::function<GlobalHotKey::Result()> installShortcut;
        std::function<void(int ms, std::function<void()>)> schedule;
        std::function<void()> quit;
        // The app's.
        static Services application();
    };

    // How long the panel stays after a take was written.
    static constexpr int panelLingerMs = 1600;

    explicit LiteAppDelegate(Services services, QObject* parent = nullptr);
    ~LiteAppDelegate() override;

    void applicationDidFinishLaunching();
    // A second launch or a click on the app's icon: the window when none shows.
    void reopen();
    void showWindow();
    void shortcutPressed();

    // A cloud engine that cannot be used (no key) falls back to the built-in one; a keyless custom
    // server can be used and stays.
    static void chooseUsableProvider(AppSettings& settings);

    QWidget* window() const;
    LitePanel* panel() const { return m_panel; }

private:
    void installMenu();
    void toggleMeeting();

    Services m_s;
    std::unique_ptr<ShellWindows> m_windows;
    QPointer<LitePanel> m_panel;
    QList<QAction*> m_menu;
};

} // namespace talvoren

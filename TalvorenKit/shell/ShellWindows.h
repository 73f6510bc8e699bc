#pragma once

#include "shell/Routers.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace talvoren {

class Preferences;

// The app's own windows: made on first use, one of each, kept for the life of the process
// (closing only hides them) and brought to the front when opened again. Each hosts the root view
// of its own subsystem, which a factory makes; a factory that gives no view opens no window.
// Closing the home, statistics, feedback or practice window lets its view go, so a closed window
// holds no memory; the next opening builds the view again. The onboarding and the scratchpad
// keep theirs.
//
// Main thread.
class ShellWindows : public QObject {
    Q_OBJECT

public:
    enum class Kind { home, onboarding, stats, feedback, practice, scratchpad };
    // Whether the user asked for the window in this moment, and so gets the keyboard with it; one
    // nobody asked for (a login launch's, one for a link handed over by another program) shows
    // beside the program the user types into.
    enum class Opening { asked, unasked };

    struct Factories {
        std::function<QWidget*(HomeRouter&, SettingsRouter&)> home;
        std::function<QWidget*(int step, std::function<void()> onFinish)> onboarding;
        std::function<QWidget*()> stats;
        std::function<QWidget*(std::function<void()> onClose)> feedback;
        std::function<QWidget*()> practice;
        std::function<QWidget*()> scratchpad;
        // The app's, from WindowContent.
        static Factories application();
    };

    // `defaults` (borrowed) keeps the frames of the windows that remember theirs.
    ShellWindows(Factories factories, Preferences& defaults, QObject* parent = nullptr);
    ~ShellWindows() override;

    HomeRouter& home() { return m_home; }
    SettingsRouter& router() { return m_router; }

    void showHome(HomePage page, Opening opening = Opening::asked);
    // The settings page of `tab`, with the section or row named `section` brought into view.
    void showSettings(SettingsTab tab, const QString& section = {}, Opening opening = Opening::asked);
    void showOnboarding(int step, Opening opening = Opening::asked);
    void openStats();
    void openFeedback();
    void openPractice();
    void openScratchpad();
    // A second launch: nothing when a window shows, else the home window on its last page.
    void reopen();

    // The window, or null before its first opening.
    QWidget* window(Kind kind) const;
    bool anyVisible() const;

    // Run by the onboarding's finish, after it stored "onboarded" (set by the delegate).
    std::function<void()> onOnboardingFinished;
    // Whether the Dock icon is on; the home window's close asks it.
    std::function<void()> onHomeClosed;

private:
    QWidget* ensure(Kind kind, const std::function<QWidget*()>& content, bool replace);
    void bringToFront(QWidget* window, Opening opening = Opening::asked);

    Factories m_factories;
    Preferences& m_defaults;
    HomeRouter m_home;
    SettingsRouter m_router;
    QPointer<QWidget> m_windows[6];
};

} // namespace talvoren

#pragma once

#include "dictation/KeyCombo.h"
#include "platform/TrayHost.h"
#include "platform/TrayIcon.h"
#include "platform/Workspace.h"
#include "settings/SharedTypes.h"
#include "settings/UserTheme.h"
#include "shell/ShellCommands.h"
#include "shell/ShellWindows.h"
#include "shell/StatusMenu.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace talvoren {

class AppSettings;
class Clipboard;
class DictationController;
class HistoryStore;
class HotkeyMonitor;
class MeetingToggle;
class Preferences;
class SystemPermissions;

// Where the subsystems meet: owns the dictation controller, the key monitor, the tray icon and
// its menu, and the shell's windows; at launch it wires them together, starts every background
// service in a fixed order and decides what the user sees first.
//
// Main thread. Every callback, timer and observer it installs holds it weakly.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    using Schedule = std::function<void(int ms, std::function<void()> action)>;

    struct UsageFigures {
        qint64 wordsToday = 0;
        qint64 wordsWeek = 0;
        qint64 minutesSavedWeek = 0;
        int streak = 0;
    };

    // Everything the delegate reaches outside itself; application() fills in the app's.
    struct Services {
        AppSettings* settings = nullptr;
        HistoryStore* history = nullptr;
        // The standard user defaults ("onboarded", "migrated.needsPermissions", "lastRunVersion").
        Preferences* defaults = nullptr;
        DictationController* dictation = nullptr;
        std::function<std::unique_ptr<HotkeyMonitor>(HotkeyKey)> makeHotkey;
        SystemPermissions* permissions = nullptr;
        MeetingToggle* meetings = nullptr;
        ShellWindows::Factories windows;
        Clipboard* clipboard = nullptr;
        // Types text into the app in front.
        std::function<void(const QString&)> type;
        std::function<std::optional<RunningApplication>()> frontmost;
        Schedule schedule;
        QStringList arguments;
        // Whether to put an icon into the desktop's tray.
        bool tray = true;
        // Where to hear which trays show icons, first as soon as that is known and again whenever
        // a panel or tray starts or stops showing them; and which kind the toolkit's icons take in
        // this process, settled before its first (XEmbed) icon is made.
        std::function<void(std::function<void(TrayHost::Trays trays)> changed)> watchTrayHost;
        std::function<void(std::function<void(TrayHost::Kind kind)> settled)> settleTrayKind;
        std::function<bool()> launchedAtLogin;
        std::function<void(const QUrl&)> openURL;
        std::function<void()> quit;

        // The other subsystems' launch work, each called once at its place in the sequence.
        struct Launch {
            std::function<void()> enableAccessibility;
            std::function<void()> moveToApplications;
            std::function<void()> refreshAccount;
            std::function<void()> downloadIndicSpeech;
            std::function<void()> restoreSpeakers;
            std::function<void()> applyAppearance;
            std::function<void()> startUpdater;
            std::function<void()> startInsights;
            std::function<void()> startFolderSync;
            std::function<void()> startShareSync;
            std::function<void()> watchAudioDevices;
            std::function<void()> startMeetingDetector;
            std::function<void()> startMeetingCalendar;
            std::function<void()> prewarmWhisper;
            std::function<void()> startWeeklyRecap;
            // What's New after an update: over the window the launch opened for the user, or, when
            // it opened none (a tray's launch, a login's), beside the program the user types into.
            std::function<void(bool withWindow)> whatsNew;
            std::function<void()> enjoyPrompt;
        } launch;
        // How long after the launch the rating prompt is looked at.
        int enjoyPromptDelayMs = 600 * 1000;
        // Calls `changed` whenever the updater's offer or install state changes.
        std::function<void(std::function<void()> changed)> observeUpdater;
        // Hands over what a click on one of the app's notifications opens: the week's figures, or
        // the meeting the notification names.
        std::function<void(std::function<void()> openStats, std::function<void(const QString&)> openMeeting)>
            routeNotificationClicks;
        // Hands over what tells the user of the files the stores could not read (DamageNotices).
        std::function<void(std::function<void()> tell)> watchDamage;
        // For the developer file run: a file's 16 kHz samples (throws when unreadable), and the
        // focused field's app name and text before the caret.
        std::function<std::vector<float>(const QString& path)> loadAudio;
        std::function<std::pair<QString, std::optional<QString>>()> focusedField;

        std::function<std::optional<QString>()> updateVersion;
        std::function<bool()> updateInstalling;
        std::function<void()> checkForUpdates;
        std::function<void()> installUpdate;
        std::function<bool()> whisperDownloaded;
        std::function<bool()> whisperActive;
        // The built-in microphone (uid, name), and the input dictation would use now.
        std::function<std::optional<std::pair<QString, QString>>()> builtInMic;
        std::function<QString()> inputInUse;
        std::function<void()> openSoundSettings;
        std::function<void(const QString& language)> prepareCaptions;
        std::function<QString(const QString& talkKey)> tipOfTheDay;
        std::function<UsageFigures()> usage;
        std::function<QList<SettingsEntry>()> settingsIndex;
        // Sign-in links: true when the link was one (used or not).
        std::function<bool(const QString& link)> signInLink;
        // Asks whether to add and use a theme from a link, handing over the answer when it comes.
        std::function<void(const UserTheme&, std::function<void(bool add)> answered)> confirmTheme;
        std::function<void()> transcribeFile;
        std::function<void()> shareApp;
        std::function<void()> togglePalette;
        std::function<bool()> paletteVisible;
        std::function<void(std::function<QList<PaletteCommand>()>)> setPaletteSource;
        QString themesAddress;

        // `releaseInstance` gives up the single-instance socket before a relaunch.
        static Services application(std::function<void()> releaseInstance);
    };

    explicit AppDelegate(Services services, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Each step's name as the launch sequence reaches it (tests follow the order).
    std::function<void(const QString& step)> onStep;

    void applicationDidFinishLaunching();
    // A second launch, with the links it was given.
    void reopen(const QStringList& links);
    // Links as written, each a valid URL with a scheme.
    void open(const QStringList& links);

    // The key monitor, made on first use with the stored talk key.
    HotkeyMonitor& hotkey();
    ShellWindows& windows() { return *m_windows; }
    TrayIcon* statusItem() const { return m_statusItem; }
    QMenu* statusMenu() const { return m_menu.get(); }
    const QTimer* hotkeyRetry() const { return m_hotkeyRetry; }
    const QTimer* meetingTimer() const { return m_meetingTimer; }

    void startHotkey();
    void applyShortcuts();
    bool perform(ShortcutAction action);
    QList<PaletteCommand> paletteCommands();
    QList<Problem> problems();
    void runProblemFix(const QString& id);
    void setUpStatusItem();
    void updateStatusIcon();
    StatusMenu::State menuState();
    void menuNeedsUpdate();

    // Menu commands by the menu's action names; unknown names do nothing.
    void run(const QString& action, const QVariant& data = {});
    void pasteLast(int delayMs);
    void copyLast();
    void copyEntry(const QVariant& text);
    void pickWriteIn(const QVariant& language);
    void setWriteIn(const QString& language);
    void toggleBlocked(const QVariant& bundleID);
    void toggleCaptions();
    void toggleMeeting();
    void grantAccessibility();
    void grantMicrophone();
    void retryLast();
    void openPalette();

private:
    void step(const char* name);
    void showMessage(const QString& text, bool isError, double seconds,
                     const std::optional<QString>& spoken = std::nullopt);
    qint64 meetingSeconds() const;
    void later(int ms, std::function<void()> action);
    // Says the stores' damage notices in turn, the first of m_damageToTell now.
    void tellDamage();
    static constexpr double damageSeconds = 8.0;
    void finishLaunch();
    bool handleTheme(const QUrl& url);
    void addTheme(UserTheme theme);
    void startDeveloperRuns();
    void makeStatusItem(TrayHost::Kind kind);
    void trayHostChanged(TrayHost::Trays trays);
    // The kind of icon to show in the trays there now, if any can show there.
    std::optional<TrayHost::Kind> usableKind() const;
    bool trayUsable() const { return usableKind().has_value(); }
    // The launch's own answer once the trays are known, or once it stops waiting for them.
    void launchKnowsTrays();
    void launchShowsWhatsNew(bool withWindow);
    void sayThereIsNoTray();

    Services m_s;
    // No icon of ours shows: the home window carries the menu, and opens at launch.
    bool m_noTray = true;
    // The trays as last heard (none yet at launch), the kind of the icon shown, and the kind the
    // toolkit's icons take once settled (its XEmbed icon shows only where that is XEmbed).
    std::optional<TrayHost::Trays> m_trays;
    std::optional<TrayHost::Kind> m_shownKind;
    std::optional<TrayHost::Kind> m_toolkitKind;
    bool m_settlingKind = false;
    // Whether the launch has yet to decide, from the trays, to open the window.
    enum class LaunchTrays { notYet, waiting, decided } m_launchTrays = LaunchTrays::notYet;
    // How the launch's window opens (beside the user's program at login), and whether the launch
    // already opened one the user launched the app to see.
    ShellWindows::Opening m_launchOpening = ShellWindows::Opening::asked;
    bool m_launchWithWindow = false;
    std::unique_ptr<HotkeyMonitor> m_hotkey;
    std::unique_ptr<ShellWindows> m_windows;
    QPointer<TrayIcon> m_statusItem;
    // What the stores could not read, still to be said.
    // Each piece the indicator shows, with what is said as it shows: the whole notice with its
    // first piece, nothing with the rest.
    QList<std::pair<QString, QString>> m_damageToTell;
    std::unique_ptr<QMenu> m_menu;
    QPointer<QTimer> m_hotkeyRetry;
    QPointer<QTimer> m_meetingTimer;
    QList<QMetaObject::Connection> m_cancellables;
};

} // namespace talvoren

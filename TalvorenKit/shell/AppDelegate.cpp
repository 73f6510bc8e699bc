#include "shell/AppDelegate.h"
#include "shell/DeveloperArguments.h"

#include "Version.h"
#include "dictation/DictationController.h"
#include "dictation/HotkeyMonitor.h"
#include "indicator/HaloView.h"
#include "platform/AppNotifications.h"
#include "platform/DamageNotices.h"
#include "platform/Preferences.h"
#include "platform/SystemPermissions.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "settings/Languages.h"
#include "settings/TalkKeys.h"
#include "settings/TrayPresence.h"
#include "shell/MeetingToggle.h"
#include "shell/Problems.h"
#include "shell/StatusIcon.h"
#include "ui/BrandMark.h"
#include "ui/Symbols.h"
#include "web/Account.h"

#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QUrlQuery>

#include <utility>

namespace talvoren {

AppDelegate::AppDelegate(Services services, QObject* parent) : QObject(parent), m_s(std::move(services)) {
    m_windows = std::make_unique<ShellWindows>(m_s.windows, *m_s.defaults);
    m_windows->onOnboardingFinished = [this] {
        m_s.defaults->setBool(QStringLiteral("onboarded"), true);
        TrayPresence::shared().setSetUp(true);
    };
}

AppDelegate::~AppDelegate() {
    for (const QMetaObject::Connection& c : std::as_const(m_cancellables))
        disconnect(c);
    if (m_hotkey) TalkKeys::setKeyboardHas({});
    TrayPresence::shared().setShown(true);
    if (m_statusItem) delete m_statusItem.data();
}

void AppDelegate::step(const char* name) {
    if (onStep) onStep(QString::fromLatin1(name));
}

void AppDelegate::tellDamage() {
    if (m_damageToTell.isEmpty()) return;
    // One at a time: the indicator holds two lines.
    const auto& [piece, said] = m_damageToTell.first();
    showMessage(piece, true, damageSeconds, said);
    later(int(damageSeconds * 1000) + 500, [self = QPointer<AppDelegate>(this)] {
        if (!self) return;
        self->m_damageToTell.removeFirst();
        self->tellDamage();
    });
}

void AppDelegate::later(int ms, std::function<void()> action) {
    QPointer<AppDelegate> self(this);
    m_s.schedule(ms, [self, action = std::move(action)] {
        if (self) action();
    });
}

HotkeyMonitor& AppDelegate::hotkey() {
    if (!m_hotkey) m_hotkey = m_s.makeHotkey(m_s.settings->hotkey());
    return *m_hotkey;
}

void AppDelegate::applicationDidFinishLaunching() {
    AppSettings& settings = *m_s.settings;
    auto call = [](const std::function<void()>& f) {
        if (f) f();
    };
    // The Dock policy has no counterpart on Linux desktops: the tray icon is always there.
    step("activationPolicy");
    // Programs read the desktop's accessibility switch as they start: those started from now on
    // show their fields before the first take, not only after it.
    step("enableAccessibility");
    call(m_s.launch.enableAccessibility);
    step("moveToApplications");
    call(m_s.launch.moveToApplications);
    step("refreshAccount");
    call(m_s.launch.refreshAccount);
    step("downloadIndicSpeech");
    call(m_s.launch.downloadIndicSpeech);
    step("restoreSpeakers");
    call(m_s.launch.restoreSpeakers);
    step("applyAppearance");
    call(m_s.launch.applyAppearance);
    // The main menu's keys (Close Window, Quit) live on each shell window; edit keys are the
    // text fields' own.
    step("installMainMenu");
    step("setUpStatusItem");
    setUpStatusItem();

    step("connectKeyMonitor");
    QPointer<AppDelegate> self(this);
    HotkeyMonitor& monitor = hotkey();
    monitor.onPress = [self](quint64 flags) {
        if (self) self->m_s.dictation->hotkeyPressed(flags);
    };
    monitor.onModifiersChanged = [self](quint64 flags) {
        if (self) self->m_s.dictation->modifiersChanged(flags);
    };
    monitor.onRelease = [self](std::optional<double> held) {
        if (self) self->m_s.dictation->hotkeyReleased(held);
    };
    monitor.onOtherKeyDown = [self](qint64 keyCode, std::optional<double> sincePress) {
        if (self) self->m_s.dictation->otherKeyDown(keyCode, sincePress);
    };
    monitor.onAction = [self](ShortcutAction action) { return self && self->perform(action); };

    step("applyShortcuts");
    applyShortcuts();

    step("paletteCommands");
    // The palette asks for a new list every time it opens, so titles and fixes are current.
    if (m_s.setPaletteSource)
        m_s.setPaletteSource([self] { return self ? self->paletteCommands() : QList<PaletteCommand>(); });

    AppNotifications& notes = AppNotifications::shared();
    step("observeOpenFeedback");
    m_cancellables << connect(&notes, &AppNotifications::openFeedback, this,
                              [this] { m_windows->openFeedback(); });
    step("scheduleEnjoyPrompt");
    later(m_s.enjoyPromptDelayMs, [this] {
        if (m_s.launch.enjoyPrompt) m_s.launch.enjoyPrompt();
    });
    step("observeOpenPractice");
    m_cancellables << connect(&notes, &AppNotifications::openPractice, this,
                              [this] { m_windows->openPractice(); });

    step("observeShortcutSettings");
    // Queued: the handler runs after the new value is stored.
    for (auto signal : {&AppSettings::talkComboChanged, &AppSettings::shortcutsChanged,
                        &AppSettings::clearedShortcutsChanged})
        m_cancellables << connect(&settings, signal, this, &AppDelegate::applyShortcuts,
                                  Qt::QueuedConnection);

    step("observeDictationState");
    m_s.dictation->onStateChange = [self](DictationController::State state) {
        if (!self) return;
        // Esc is taken from other apps only while a take records.
        self->hotkey().setRecording(state == DictationController::State::recording);
        self->updateStatusIcon();
    };

    step("observeTalkKey");
    m_cancellables << connect(&settings, &AppSettings::hotkeyChanged, this, [this] {
        // Setting the key drops a held state along with the old key.
        hotkey().setKey(m_s.settings->hotkey());
    });
    // A change the disk refused is said where the user looks, once.
    m_cancellables << connect(&settings, &AppSettings::saveFailed, this,
                              [this](const QString& message) { showMessage(message, true, 5.0); });
    // So is a file of the user's that a store could not read and set aside, found at launch (the
    // settings, the history) or later (a meeting, the failed take).
    if (m_s.watchDamage)
        m_s.watchDamage([self = QPointer<AppDelegate>(this)] {
            if (!self) return;
            const bool telling = !self->m_damageToTell.isEmpty();
            // Each whole: a sentence and the file it names can need more than the indicator's
            // two lines, and are then told one piece after another.
            for (const QString& notice : DamageNotices::take()) {
                // Heard whole, at once: a screen reader has no two lines to fit.
                QString said = notice;
                for (const QString& piece : HaloDrawing::messagePieces(notice))
                    self->m_damageToTell.append({piece, std::exchange(said, QString())});
            }
            if (!telling) self->tellDamage();
        });

    step("observeToggleMeeting");
    m_cancellables << connect(&notes, &AppNotifications::toggleMeeting, this, &AppDelegate::toggleMeeting);
    step("observeOpenSettings");
    m_cancellables << connect(&notes, &AppNotifications::openSettings, this,
                              [this] { m_windows->showSettings(SettingsTab::general); });
    // A click on a notification: a meeting's opens that meeting, any other the week's figures.
    if (m_s.routeNotificationClicks)
        m_s.routeNotificationClicks([this] { m_windows->openStats(); },
                                    [this](const QString& id) {
                                        m_windows->home().setMeeting(id);
                                        m_windows->showHome(HomePage::meetings);
                                    });

    step("developerArguments");
    startDeveloperRuns();
    step("startHotkey");
    startHotkey();
    step("startUpdater");
    if (m_s.observeUpdater)
        m_s.observeUpdater([self] {
            if (self) self->updateStatusIcon();
        });
    call(m_s.launch.startUpdater);
    step("startInsights");
    call(m_s.launch.startInsights);
    step("startFolderSync");
    call(m_s.launch.startFolderSync);
    step("startShareSync");
    call(m_s.launch.startShareSync);
    step("watchAudioDevices");
    call(m_s.launch.watchAudioDevices);
    step("startMeetingDetector");
    call(m_s.launch.startMeetingDetector);
    step("startMeetingCalendar");
    call(m_s.launch.startMeetingCalendar);
    step("prewarmWhisper");
    call(m_s.launch.prewarmWhisper);
    step("startWeeklyRecap");
    call(m_s.launch.startWeeklyRecap);
    step("firstLaunch");
    finishLaunch();
}

void AppDelegate::finishLaunch() {
    Preferences& defaults = *m_s.defaults;
    AppSettings& settings = *m_s.settings;
    SystemPermissions& permissions = *m_s.permissions;
    const QString onboardedKey = QStringLiteral("onboarded");
    auto granted = [&permissions] {
        return permissions.isAccessibilityTrusted() &&
               permissions.microphoneStatus() == AuthorizationStatus::authorized;
    };
    // Granted permissions only tell of an earlier setup where the system grants them per app; on
    // this desktop they are there from the start, so a stored provider choice must tell it too.
    if (!defaults.boolValue(onboardedKey).value_or(false) && settings.isReady() && granted() &&
        defaults.contains(QStringLiteral("provider")))
        defaults.setBool(onboardedKey, true);
    // A login launch is nobody's action in that moment: what it opens shows beside the program
    // the user already types into.
    const bool atLogin = m_s.launchedAtLogin && m_s.launchedAtLogin();
    const ShellWindows::Opening opening =
        atLogin ? ShellWindows::Opening::unasked : ShellWindows::Opening::asked;
    const QString needsKey = QStringLiteral("migrated.needsPermissions");
    if (defaults.boolValue(needsKey).value_or(false)) {
        defaults.remove(needsKey);
        if (!granted()) {
            step("showOnboarding");
            m_windows->showOnboarding(1, opening);
            return;
        }
    }
    const bool onboarded = defaults.boolValue(onboardedKey).value_or(false);
    TrayPresence::shared().setSetUp(onboarded);
    if (!onboarded) defaults.setString(QStringLiteral("lastRunVersion"), QStringLiteral(TALVOREN_VERSION));
    // Whether the launch opens a window the user launched the app to see.
    bool withWindow = false;
    if (!onboarded) {
        step("showOnboarding");
        m_windows->showOnboarding(0, opening);
    } else if (!settings.isReady()) {
        step("showSettings");
        m_windows->showSettings(SettingsTab::general, {}, opening);
        withWindow = !atLogin;
    } else if (!DeveloperArguments::fileRun(m_s.arguments)) {
        // A file run dictates into the field that had the focus when it was started.
        if (settings.showInDock() && !atLogin) {
            step("showHome");
            m_windows->showHome(HomePage::home);
            withWindow = true;
        }
        // Without a tray the window is the only way in, at login too. A panel still starting
        // answers late: the launch goes on meanwhile and decides once it knows, or in two seconds.
        m_launchTrays = LaunchTrays::waiting;
        m_launchOpening = opening;
        m_launchWithWindow = withWindow;
        if (m_trays) {
            launchKnowsTrays();
        } else {
            later(2000, [this] { launchKnowsTrays(); });
        }
        return;
    }
    if (onboarded) launchShowsWhatsNew(withWindow);
}

void AppDelegate::launchShowsWhatsNew(bool withWindow) {
    // After the window, so that it shows over it: a window that takes no focus is stacked under
    // the one that has it.
    step("whatsNew");
    if (m_s.launch.whatsNew) m_s.launch.whatsNew(withWindow);
}

void AppDelegate::launchKnowsTrays() {
    if (m_launchTrays != LaunchTrays::waiting) return;
    m_launchTrays = LaunchTrays::decided;
    bool withWindow = m_launchWithWindow;
    if (!trayUsable()) {
        step("showHome");
        m_windows->showHome(HomePage::home, m_launchOpening);
        withWindow = withWindow || m_launchOpening == ShellWindows::Opening::asked;
        sayThereIsNoTray();
    }
    // The launch's What's New waits for the window the launch decides on, to show over it.
    launchShowsWhatsNew(withWindow);
}

void AppDelegate::startHotkey() {
    // The monitor retries on its own as well; whichever attempt connects, the next tick sees it.
    if (hotkey().isRunning() || hotkey().start()) {
        if (m_hotkeyRetry) delete m_hotkeyRetry.data();
        // Now that the keyboard is known, every place that names the talk key names the one
        // that works on it.
        QPointer<AppDelegate> self(this);
        TalkKeys::setKeyboardHas(
            [self](HotkeyKey key) { return !self || !self->m_hotkey || self->m_hotkey->canWatch(key); });
        Q_EMIT m_s.settings->hotkeyChanged();
        updateStatusIcon();
        return;
    }
    if (m_hotkeyRetry) return;
    m_hotkeyRetry = new QTimer(this);
    m_hotkeyRetry->setInterval(1500);
    connect(m_hotkeyRetry, &QTimer::timeout, this, &AppDelegate::startHotkey);
    m_hotkeyRetry->start();
}

void AppDelegate::applyShortcuts() {
    HotkeyMonitor& monitor = hotkey();
    monitor.setCombo(m_s.settings->talkCombo());
    monitor.setActions(ShellCommands::shortcutMap(*m_s.settings));
}

bool AppDelegate::perform(ShortcutAction action) {
    using State = DictationController::State;
    DictationController& d = *m_s.dictation;
    ShellCommands::Effects e;
    e.state = [&d] {
        switch (d.state()) {
        case State::recording:
            return ShellCommands::DictationState::recording;
        case State::processing:
            return ShellCommands::DictationState::processing;
        case State::idle:
            break;
        }
        return ShellCommands::DictationState::idle;
    };
    e.paused = [] { return DictationController::paused; };
    e.cancel = [&d](const QString& message) { d.cancel(message); };
    e.beginHandsFree = [&d] {
        d.begin(DictationMode::dictation);
        d.lockHandsFree();
    };
    e.finish = [&d] { d.finish(); };
    e.lastText = [this]() -> std::optional<QString> {
        if (const std::optional<HistoryItem> last = m_s.history->last()) return last->text;
        return std::nullopt;
    };
    e.addTrailingSpace = [this] { return m_s.settings->addTrailingSpace(); };
    e.type = m_s.type;
    e.toggleMeeting = [this] { toggleMeeting(); };
    e.openScratchpad = [this] { m_windows->openScratchpad(); };
    e.togglePalette = [this] { openPalette(); };
    e.nextOutputLanguage = [this] {
        setWriteIn(Languages::next(m_s.settings->outputLanguage(), m_s.settings->spokenLanguages()));
    };
    return ShellCommands::perform(action, e);
}

QList<PaletteCommand> AppDelegate::paletteCommands() {
    ShellCommands::State state;
    state.meetingRecording = m_s.meetings->isRecording();
    state.showCaptions = m_s.settings->showCaptions();
    state.themesAddress = m_s.themesAddress;
    if (m_s.settingsIndex) state.settingsIndex = m_s.settingsIndex();
    state.problems = problems();
    QPointer<AppDelegate> self(this);
    auto weak = [self](void (AppDelegate::*method)()) {
        return [self, method] {
            if (self) (self.data()->*method)();
        };
    };
    ShellCommands::Actions a;
    a.pasteLast = [self] {
        if (self) self->pasteLast(200);
    };
    a.copyLast = weak(&AppDelegate::copyLast);
    a.toggleMeeting = weak(&AppDelegate::toggleMeeting);
    const auto open = [self](HomePage page, std::optional<QString> selection) {
        return [self, page, selection] {
            if (!self) return;
            if (selection) self->m_windows->home().setMeeting(selection);
            self->m_windows->showHome(page);
        };
    };
    a.showHome = open(HomePage::home, std::nullopt);
    a.showThemes = open(HomePage::appearance, std::nullopt);
    a.showMeetings = open(HomePage::meetings, std::nullopt);
    a.askMeetings = open(HomePage::meetings, HomeRouter::ask);
    a.showCommitments = open(HomePage::meetings, HomeRouter::commitments);
    a.openScratchpad = [self] {
        if (self) self->m_windows->openScratchpad();
    };
    a.transcribeFile = [self] {
        if (self) self->run(QStringLiteral("transcribeFile"));
    };
    a.openStats = [self] {
        if (self) self->m_windows->openStats();
    };
    a.toggleCaptions = weak(&AppDelegate::toggleCaptions);
    a.openPractice = [self] {
        if (self) self->m_windows->openPractice();
    };
    a.openThemesPage = [self] {
        if (self && self->m_s.openURL)
            self->m_s.openURL(QUrl(QStringLiteral("https://") + self->m_s.themesAddress));
    };
    a.openFeedback = [self] {
        if (self) self->m_windows->openFeedback();
    };
    a.checkForUpdates = [self] {
        if (self && self->m_s.checkForUpdates) self->m_s.checkForUpdates();
    };
    a.showSetupGuide = [self] {
        if (self) self->m_windows->showOnboarding(0);
    };
    a.setTheme = [self](IndicatorTheme theme) {
        if (self) self->m_s.settings->setIndicatorTheme(theme);
    };
    a.openSettings = [self](const SettingsEntry& entry) {
        if (!self) return;
        if (entry.advanced) self->m_s.settings->setShowAdvanced(true);
        self->m_windows->showSettings(entry.tab, entry.title);
    };
    return ShellCommands::paletteCommands(state, a);
}

QList<Problem> AppDelegate::problems() {
    Problems::Conditions c;
    c.keyMonitorRunning = hotkey().isRunning();
    c.accessibilityTrusted = m_s.permissions->isAccessibilityTrusted();
    const AuthorizationStatus microphone = m_s.permissions->microphoneStatus();
    c.microphoneAuthorized = microphone == AuthorizationStatus::authorized;
    c.microphoneUndetermined = microphone == AuthorizationStatus::notDetermined;
    c.settingsReady = m_s.settings->isReady();
    c.whisperDownloaded = m_s.whisperDownloaded && m_s.whisperDownloaded();
    c.micWasSilent = m_s.dictation->micWasSilent();
    if (c.micWasSilent && m_s.builtInMic) {
        c.builtInMic = m_s.builtInMic();
        if (c.builtInMic && m_s.inputInUse) c.inputInUse = m_s.inputInUse();
    }
    c.hasFailedTake = m_s.dictation->lastFailed.has_value();
    QPointer<AppDelegate> self(this);
    Problems::Fixes f;
    f.grantAccessibility = [self] {
        if (self) self->grantAccessibility();
    };
    f.grantMicrophone = [self] {
        if (self) self->grantMicrophone();
    };
    f.useOnDeviceWhisper = [self] {
        if (!self) return;
        // The provider's own change handling runs before the engine is switched on.
        self->m_s.settings->setProvider(Provider::local);
        self->m_s.settings->setUseOnDeviceWhisper(true);
    };
    f.finishSetup = [self] {
        if (self) self->m_windows->showOnboarding(0);
    };
    f.useMicrophone = [self](const QString& uid) {
        if (self) self->m_s.settings->setInputDeviceUID(uid);
    };
    f.openSoundSettings = [self] {
        if (self && self->m_s.openSoundSettings) self->m_s.openSoundSettings();
    };
    f.retryLast = [self] {
        if (self) self->retryLast();
    };
    return Problems::list(c, f);
}

void AppDelegate::runProblemFix(const QString& id) {
    for (const Problem& p : problems())
        if (p.id == id) {
            if (p.action) p.action();
            updateStatusIcon();
            return;
        }
}

void AppDelegate::setUpStatusItem() {
    m_menu = std::make_unique<StatusMenu::Menu>();
    // Rebuilt at every opening, so the menu shows the state of that moment.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &AppDelegate::menuNeedsUpdate);
    menuNeedsUpdate();
    // The menu is behind the window's Menu button until an icon shows.
    m_noTray = true;
    TrayPresence::shared().setShown(false);
    m_windows->home().setAppMenu(m_menu.get());
    // A panel that restarts, a tray started later or one that quits: the icon goes where one shows.
    QPointer<AppDelegate> self(this);
    if (m_s.watchTrayHost)
        m_s.watchTrayHost([self](TrayHost::Trays trays) {
            if (self) self->trayHostChanged(trays);
        });
}

std::optional<TrayHost::Kind> AppDelegate::usableKind() const {
    if (!m_trays) return std::nullopt;
    // The icon shown keeps its place while its tray is there.
    if (m_shownKind &&
        (*m_shownKind == TrayHost::Kind::statusNotifier ? m_trays->statusNotifier : m_trays->xembed))
        return m_shownKind;
    // The app's own StatusNotifier item shows wherever such a panel does; the toolkit's XEmbed icon
    // only where the toolkit has not taken the other kind for the process.
    if (m_trays->statusNotifier) return TrayHost::Kind::statusNotifier;
    if (m_trays->xembed && m_toolkitKind != TrayHost::Kind::statusNotifier) return TrayHost::Kind::xembed;
    return std::nullopt;
}

void AppDelegate::trayHostChanged(TrayHost::Trays trays) {
    m_trays = trays;
    const std::optional<TrayHost::Kind> kind = usableKind();
    if (kind == m_shownKind) {
        launchKnowsTrays();
        return;
    }
    const bool hadIcon = m_shownKind.has_value();
    if (m_statusItem) delete m_statusItem.data();
    m_shownKind.reset();
    const auto menuInWindow = [this] {
        m_noTray = true;
        TrayPresence::shared().setShown(false);
        m_windows->home().setAppMenu(m_menu.get());
    };
    if (kind == TrayHost::Kind::xembed && !m_toolkitKind && m_s.settleTrayKind) {
        // The toolkit picks its icons' kind with the first one, asking the panel as it does:
        // settled off this thread first. The window keeps the menu meanwhile.
        menuInWindow();
        if (!m_settlingKind) {
            m_settlingKind = true;
            QPointer<AppDelegate> self(this);
            m_s.settleTrayKind([self](TrayHost::Kind settled) {
                if (!self) return;
                self->m_settlingKind = false;
                self->m_toolkitKind = settled;
                const bool decided = self->m_launchTrays == LaunchTrays::decided;
                self->trayHostChanged(*self->m_trays);
                // The launch took the XEmbed tray for one that shows our icon, but the toolkit
                // took the other kind: no icon shows there.
                if (decided && !self->trayUsable()) {
                    self->m_windows->showHome(HomePage::home, self->m_launchOpening);
                    self->sayThereIsNoTray();
                }
            });
        }
    } else if (kind) {
        m_shownKind = kind;
        m_noTray = false;
        TrayPresence::shared().setShown(true);
        m_windows->home().setAppMenu(nullptr);
        makeStatusItem(*kind);
    } else if (hadIcon) {
        // The icon went with its tray: the window, with the menu behind its Menu button, is the
        // way in.
        menuInWindow();
        m_windows->showHome(HomePage::home, ShellWindows::Opening::unasked);
        sayThereIsNoTray();
    }
    launchKnowsTrays();
}

void AppDelegate::sayThereIsNoTray() {
    // Advice, not a success: no check mark. Two lines of the indicator hold it whole.
    showMessage(QStringLiteral(
                    "No tray icons here: Talvoren's menu is the Menu button in its window. Start Talvoren to "
                    "open it again."),
                true, 8.0);
}

void AppDelegate::makeStatusItem(TrayHost::Kind kind) {
    if (m_s.tray) {
        m_statusItem = TrayIcons::make(kind, this);
        m_statusItem->setMenu(m_menu.get());
        connect(m_statusItem, &TrayIcon::menuRequested, this, [this](std::optional<QPoint> where) {
            menuNeedsUpdate();
            m_menu->popup(where.value_or(QCursor::pos()));
        });
    }
    updateStatusIcon();
    if (m_statusItem) m_statusItem->show();
}

qint64 AppDelegate::meetingSeconds() const {
    const std::optional<QDateTime> started = m_s.meetings->startedAt();
    if (!started) return 0;
    return std::max<qint64>(0, started->secsTo(QDateTime::currentDateTimeUtc()));
}

void AppDelegate::updateStatusIcon() {
    StatusIcon::Inputs in;
    in.meetingRecording = m_s.meetings->isRecording();
    if (in.meetingRecording) in.meetingSeconds = meetingSeconds();
    switch (m_s.dictation->state()) {
    case DictationController::State::recording:
        in.dictation = StatusIcon::Dictation::recording;
        break;
    case DictationController::State::processing:
        in.dictation = StatusIcon::Dictation::processing;
        break;
    case DictationController::State::idle:
        in.dictation = StatusIcon::Dictation::idle;
        break;
    }
    in.keyMonitorRunning = hotkey().isRunning();
    if (in.dictation == StatusIcon::Dictation::idle && !in.meetingRecording)
        in.hasProblems = !problems().isEmpty();
    in.onDevice = m_s.settings->provider() == Provider::local || (m_s.whisperActive && m_s.whisperActive());
    in.providerLabel = label(m_s.settings->provider());
    const StatusIcon::Look look = StatusIcon::look(in);
    if (!m_statusItem) return;
    const QColor ink = QApplication::palette().color(QPalette::WindowText);
    m_statusItem->setIcon(look.brand ? BrandMark::menuBarImage()
                                     : QIcon(Symbols::pixmap(look.symbol, 22, ink, 2.0)));
    if (!look.title.isEmpty())
        m_statusItem->setToolTip(QStringLiteral("Talvoren ·") + look.title);
    else if (look.toolTip)
        m_statusItem->setToolTip(*look.toolTip);
}

StatusMenu::State AppDelegate::menuState() {
    AppSettings& settings = *m_s.settings;
    StatusMenu::State s;
    s.problems = problems();
    if (m_s.updateVersion) s.updateVersion = m_s.updateVersion();
    s.updateInstalling = m_s.updateInstalling && m_s.updateInstalling();
    s.talkKeyLabel = settings.talkKeyLabel();
    s.talkHint = hint(settings.talkMode(), s.talkKeyLabel);
    s.providerLabel = label(settings.provider());
    s.onDevice = settings.provider() == Provider::local || (m_s.whisperActive && m_s.whisperActive());
    if (m_s.usage) {
        const UsageFigures u = m_s.usage();
        s.wordsToday = u.wordsToday;
        s.wordsWeek = u.wordsWeek;
        s.minutesSavedWeek = u.minutesSavedWeek;
        s.streak = u.streak;
    }
    const QList<HistoryItem> items = m_s.history->items();
    for (qsizetype i = 0; i < std::min<qsizetype>(8, items.size()); ++i)
        s.recent << items[i].text;
    s.hasLast = m_s.history->last().has_value();
    s.meetingRecording = m_s.meetings->isRecording();
    s.meetingSeconds = s.meetingRecording ? meetingSeconds() : 0;
    if (const std::optional<KeyCombo> palette = settings.shortcut(ShortcutAction::palette))
        s.paletteShortcut = palette->label();
    if (const std::optional<KeyCombo> writeIn = settings.shortcut(ShortcutAction::writeIn))
        s.writeInShortcut = writeIn->label();
    s.outputLanguage = settings.outputLanguage();
    s.quickLanguages = Languages::quick(settings.spokenLanguages(), s.outputLanguage);
    s.showCaptions = settings.showCaptions();
    if (m_s.frontmost)
        if (const std::optional<RunningApplication> front = m_s.frontmost()) {
            const QString own = QCoreApplication::organizationDomain().isEmpty()
                                    ? QStringLiteral("talvoren")
                                    : QCoreApplication::organizationDomain();
            if (!front->bundleIdentifier.isEmpty() &&
                front->processIdentifier != QCoreApplication::applicationPid() &&
                front->bundleIdentifier != own) {
                s.frontBundleID = front->bundleIdentifier;
                s.frontName = front->localizedName;
                s.frontBlocked = settings.blockedApps().contains(front->bundleIdentifier);
            }
        }
    if (m_s.tipOfTheDay) s.tip = m_s.tipOfTheDay(s.talkKeyLabel);
    s.commandMode = settings.commandModeEnabled();
    s.askMode = settings.askModeEnabled();
    return s;
}

void AppDelegate::menuNeedsUpdate() {
    QPointer<AppDelegate> self(this);
    StatusMenu::fill(*m_menu, StatusMenu::build(menuState()),
                     [self](const QString& action, const QVariant& data) {
                         if (self) self->run(action, data);
                     });
}

void AppDelegate::reopen(const QStringList& links) {
    QStringList urls;
    for (const QString& link : links) {
        const QUrl url(link);
        if (url.isValid() && !url.scheme().isEmpty()) urls << link;
    }
    if (urls.isEmpty()) {
        m_windows->reopen();
        return;
    }
    open(urls);
}

void AppDelegate::open(const QStringList& links) {
    bool unused = false;
    for (const QString& link : links) {
        const QUrl url(link);
        // Compared as written: a sign-in link in capitals is no sign-in callback, and is refused.
        // Handed over by the browser: the page shows beside the program the user is in.
        if ((m_s.signInLink && m_s.signInLink(link)) || Account::isSignInLink(link)) {
            m_windows->showSettings(SettingsTab::general, {}, ShellWindows::Opening::unasked);
            continue;
        }
        if (!handleTheme(url)) unused = true;
    }
    // The link was clicked in another program: say it where the user looks, never what it held.
    if (unused) {
        qInfo("talvoren: a link could not be opened");
        showMessage(QStringLiteral("Talvoren couldn't open that link: it is damaged, too long or not one of "
                                   "Talvoren's."),
                    true, 5.0);
    }
}

bool AppDelegate::handleTheme(const QUrl& url) {
    const std::optional<UserTheme> link = UserTheme::from(url);
    if (!link) return false;
    if (!m_s.confirmTheme) return true;
    QPointer<AppDelegate> self(this);
    m_s.confirmTheme(*link, [self, theme = *link](bool add) {
        if (self && add) self->addTheme(theme);
    });
    return true;
}

void AppDelegate::addTheme(UserTheme theme) {
    AppSettings& settings = *m_s.settings;
    QList<UserTheme> saved = settings.savedThemes();
    bool replaced = false;
    for (UserTheme& existing : saved)
        if (existing.name == theme.name) {
            theme.id = existing.id;
            existing = theme;
            replaced = true;
            break;
        }
    if (!replaced) saved << theme;
    settings.setSavedThemes(saved);
    UserTheme custom = theme;
    custom.id = settings.customTheme().id;
    settings.setCustomTheme(custom);
    settings.setIndicatorTheme(IndicatorTheme::custom);
    m_windows->showSettings(SettingsTab::appearance);
}

} // namespace talvoren

// The application delegate against real settings, a real history store and a real dictation
// controller; only the desktop's pieces (key tap, permissions, clipboard, microphone) are stand-ins.
#include "shell/AppDelegate.h"

#include "dictation/DictationController.h"
#include "dictation/HotkeyMonitor.h"
#include "indicator/HaloView.h"
#include "indicator/PillController.h"
#include "meetings/MeetingCalendar.h"
#include "meetings/MeetingController.h"
#include "meetings/MeetingStore.h"
#include "platform/AppNotifications.h"
#include "platform/DamageNotices.h"
#include "platform/ScreenReader.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "settings/TrayPresence.h"
#include "settings/UsageCounter.h"
#include "settings/UsageStats.h"
#include "shell/MeetingToggle.h"
#include "shell/ShellWindows.h"
#include "support/FakeSoundClassifier.h"
#include "support/FakeSystemPermissions.h"
#include "support/ManualTimers.h"
#include "support/MemoryClipboard.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/ProbeWindow.h"
#include "web/Account.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvoren;
using Kind = PillModel::Phase::Kind;

namespace {

// A key tap that connects or not, as the test says.
class SwitchTap final : public KeyboardTap {
public:
    bool connects = true;
    bool running = false;
    int starts = 0;
    bool start(Handler) override {
        ++starts;
        running = connects;
        return running;
    }
    QSet<qint64> missing; // key codes this keyboard lacks
    bool isRunning() const override { return running; }
    void setGrabs(const QSet<KeyGrab>&) override {}
    bool canWatch(qint64 code) const override { return !missing.contains(code); }
    QSet<qint64> heldKeys() const override { return {}; }
};

// The two-track recorder, without the microphone and the sound server: started 65 s ago.
class StandInRecorder final : public MeetingController::Recorder {
public:
    explicit StandInRecorder(QStringList sources) : m_sources(std::move(sources)) {}
    void start(const QString&, const QString&) override {}
    MeetingRecorder::Stopped stop() override { return {true, true}; }
    MeetingRecorder::Live drainLive() override { return {}; }
    QDateTime startedAt() const override { return m_started; }
    bool capturesSystemAudio() const override { return true; }
    QStringList sources() const override { return m_sources; }
    std::optional<MeetingController::Side> mic() const override { return MeetingController::Side{}; }
    std::optional<MeetingController::Side> call() const override { return MeetingController::Side{}; }

private:
    QStringList m_sources;
    QDateTime m_started = QDateTime::currentDateTimeUtc().addSecs(-65);
};

// Messages show at once, without animation.
struct NoMotion final : MotionSettings {
    bool reduceMotion() const override { return true; }
    bool lowPower() const override { return false; }
};

// What a screen reader's user hears from the app.
class HeardScreenReader final : public ScreenReader {
public:
    QStringList heard;
    bool isRunning() const override { return true; }
    void announce(const QString& text) override { heard << text; }
    void announceProgress(const QString&) override {}
};

struct Shell {
    // The palette's settings entries; none unless a test gives some before make().
    std::function<QList<SettingsEntry>()> settingsIndex;
    talvoren::testing::MemoryPreferences standard, scratch, defaults, controllerDefaults;
    talvoren::testing::MemorySecretStore secrets;
    AppSettings settings{standard, scratch, secrets, LocaleInfo{"US", {"en-US"}}};
    QTemporaryDir folder;
    HistoryStore history{folder.path()};
    UsageCounter counting{history, []() -> UsageStats& { return UsageStats::shared(); },
                          [](const QString&) {}};
    talvoren::testing::ManualTimers clock;
    talvoren::testing::ManualPillTimers pillTimers{clock};
    NoMotion motion;
    HeardScreenReader screenReader;
    PillController pill{PillController::Services{
        &settings, &screenReader, &motion, &pillTimers, [] { return QPoint(10, 10); }, {}}};
    talvoren::testing::FakeSystemPermissions permissions;
    talvoren::testing::FakeSoundClassifier sounds;
    talvoren::testing::MemoryClipboard clipboard;
    talvoren::testing::ManualSchedule later;
    SwitchTap* tap = nullptr;
    std::optional<FailedStore::Take> failed;
    std::function<void(std::function<void()> tell)> watchDamage;
    QStringList log, typed, opened, captions;
    int retried = 0;
    bool whisperDownloaded = false;
    bool confirmTheme = true;
    // Where the theme question's answer waits for the test, when set; answered at once otherwise.
    std::function<void(bool)>* heldThemeAnswer = nullptr;
    bool atLogin = false;
    std::optional<bool> whatsNewWithWindow;
    // The trays the watch finds at once (none: it has no answer yet), and the kind the toolkit
    // settles on for the icon (none: the kind is never asked).
    std::optional<TrayHost::Trays> trays = TrayHost::Trays{true, false};
    std::optional<TrayHost::Kind> iconKind;
    std::function<void(TrayHost::Trays trays)> trayChanged;
    bool microphoneAllowed = true;
    QStringList meetingSources;
    // Counted on the worker that processes a finished meeting.
    std::shared_ptr<std::atomic<int>> processedMeetings = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<MeetingStore> meetingStore;
    std::unique_ptr<MeetingController> meetingController;
    std::unique_ptr<DictationController> dictation;
    std::unique_ptr<MeetingToggle> meetings;
    std::unique_ptr<AppDelegate> app;

    Shell() {
        settings.setProvider(Provider::local);
        permissions.accessibility = true;
        permissions.microphone = AuthorizationStatus::authorized;
    }

    void remember(const QString& text) {
        HistoryItem item;
        item.date = QDateTime::currentDateTimeUtc();
        item.text = text;
        history.add(item);
    }

    QWidget* view(const QString& name) {
        auto* label = new QLabel(name);
        label->setObjectName(name);
        return label;
    }

    AppDelegate& make() {
        DictationController::Services d;
        d.settings = &settings;
        d.history = &history;
        d.defaults = &controllerDefaults;
        d.pill = &pill;
        d.timers = &clock;
        d.permissions = &permissions;
        d.sounds = &sounds;
        d.frontmost = [] { return std::optional<RunningApplication>(); };
        d.capture = [](const std::optional<RunningApplication>&, bool) { return FocusContext(); };
        d.previewReady = [] { return false; };
        d.prewarm = [] {};
        d.cue = [](SoundCue) {};
        d.loadFailed = [this] { return failed; };
        d.runTake = [this](const TakeServices&, const Take&) { ++retried; };
        dictation = std::make_unique<DictationController>(std::move(d));

        meetingStore = std::make_unique<MeetingStore>(folder.filePath("Meetings"));
        MeetingController::Environment environment;
        environment.store = meetingStore.get();
        environment.microphoneAuthorized = [this] { return microphoneAllowed; };
        environment.makeRecorder = [this] { return std::make_unique<StandInRecorder>(meetingSources); };
        environment.liveNotes = [] { return false; };
        environment.autoStop = [] { return false; };
        environment.process = [processed = processedMeetings](const QString&, bool, bool,
                                                              const MeetingSettings&) { ++*processed; };
        meetingController = std::make_unique<MeetingController>(environment);
        meetings = std::make_unique<MeetingToggle>(*meetingController);

        AppDelegate::Services s;
        s.settings = &settings;
        s.history = &history;
        s.defaults = &defaults;
        s.dictation = dictation.get();
        s.makeHotkey = [this](HotkeyKey key) {
            auto t = std::make_unique<SwitchTap>();
            tap = t.get();
            return std::make_unique<HotkeyMonitor>(key, std::move(t), &clock);
        };
        s.permissions = &permissions;
        s.meetings = meetings.get();
        s.windows.home = [this](HomeRouter& router, SettingsRouter&) {
            opened << "home " + toRaw(router.page());
            QObject::connect(&router, &HomeRouter::pageChanged,
                             [this, &router] { opened << "page " + toRaw(router.page()); });
            return view("home");
        };
        s.windows.onboarding = [this](int step, std::function<void()>) {
            opened << QStringLiteral("onboarding %1").arg(step);
            return view("onboarding");
        };
        s.windows.stats = [this] {
            opened << "stats";
            return view("stats");
        };
        s.windows.feedback = [this](std::function<void()>) { return view("feedback"); };
        s.windows.practice = [this] { return view("practice"); };
        s.windows.scratchpad = [this] {
            opened << "scratchpad";
            return view("scratchpad");
        };
        s.clipboard = &clipboard;
        s.watchDamage = watchDamage;
        s.type = [this](const QString& text) { typed << text; };
        s.frontmost = [] {
            return std::optional<RunningApplication>(RunningApplication{7, "Editor", "org.gnome.TextEditor"});
        };
        s.schedule = later.schedule();
        s.tray = false;
        s.launchedAtLogin = [this] { return atLogin; };
        s.watchTrayHost = [this](std::function<void(TrayHost::Trays)> changed) {
            trayChanged = std::move(changed);
            if (trays) trayChanged(*trays);
        };
        if (iconKind)
            s.settleTrayKind = [this](std::function<void(TrayHost::Kind)> settled) { settled(*iconKind); };
        s.openURL = [this](const QUrl& url) { log << "open " + url.toString(); };
        s.quit = [this] { log << "quit"; };
        auto step = [this](const char* name) { return [this, name] { log << QString::fromLatin1(name); }; };
        const auto whatsNew = [this](bool withWindow) {
            log << QStringLiteral("whatsNew");
            whatsNewWithWindow = withWindow;
        };
        s.launch = {step("enableAccessibility"),  step("moveToApplications"),
                    step("refreshAccount"),       step("downloadIndicSpeech"),
                    step("restoreSpeakers"),      step("applyAppearance"),
                    step("startUpdater"),         step("startInsights"),
                    step("startFolderSync"),      step("startShareSync"),
                    step("watchAudioDevices"),    step("startMeetingDetector"),
                    step("startMeetingCalendar"), step("prewarmWhisper"),
                    step("startWeeklyRecap"),     whatsNew,
                    step("enjoyPrompt")};
        s.whisperDownloaded = [this] { return whisperDownloaded; };
        s.whisperActive = [] { return false; };
        s.prepareCaptions = [this](const QString& language) { captions << language; };
        // As the account's: a sign-in link is one as written.
        s.signInLink = [this](const QString& link) {
            if (!Account::isSignInLink(link)) return false;
            log << "sign-in " + QUrl(link).query();
            return true;
        };
        s.confirmTheme = [this](const UserTheme& theme, std::function<void(bool)> answered) {
            log << "confirm " + theme.name;
            if (heldThemeAnswer)
                *heldThemeAnswer = std::move(answered);
            else
                answered(confirmTheme);
        };
        s.transcribeFile = [this] { log << "transcribe file"; };
        s.togglePalette = [this] { log << "palette"; };
        s.setPaletteSource = [this](std::function<QList<PaletteCommand>()>) { log << "palette source"; };
        s.settingsIndex = settingsIndex;
        app = std::make_unique<AppDelegate>(std::move(s));
        app->onStep = [this](const QString& name) { log << "> " + name; };
        return *app;
    }

    PillModel::Phase phase() { return pill.model().phase(); }
    QWidget* window(ShellWindows::Kind kind) { return app->windows().window(kind); }
};

TEST(AppDelegateLaunch, runsEveryStepInOrderAndServicesAtTheirPlaces) {
    Shell shell;
    shell.defaults.setBool("onboarded", true);
    shell.make().applicationDidFinishLaunching();
    const QStringList expected{"> activationPolicy",
                               "> enableAccessibility",
                               "enableAccessibility",
                               "> moveToApplications",
                               "moveToApplications",
                               "> refreshAccount",
                               "refreshAccount",
                               "> downloadIndicSpeech",
                               "downloadIndicSpeech",
                               "> restoreSpeakers",
                               "restoreSpeakers",
                               "> applyAppearance",
                               "applyAppearance",
                               "> installMainMenu",
                               "> setUpStatusItem",
                               "> connectKeyMonitor",
                               "> applyShortcuts",
                               "> paletteCommands",
                               "palette source",
                               "> observeOpenFeedback",
                               "> scheduleEnjoyPrompt",
                               "> observeOpenPractice",
                               "> observeShortcutSettings",
                               "> observeDictationState",
                               "> observeTalkKey",
                               "> observeToggleMeeting",
                               "> observeOpenSettings",
                               "> developerArguments",
                               "> startHotkey",
                               "> startUpdater",
                               "startUpdater",
                               "> startInsights",
                               "startInsights",
                               "> startFolderSync",
                               "startFolderSync",
                               "> startShareSync",
                               "startShareSync",
                               "> watchAudioDevices",
                               "watchAudioDevices",
                               "> startMeetingDetector",
                               "startMeetingDetector",
                               "> startMeetingCalendar",
                               "startMeetingCalendar",
                               "> prewarmWhisper",
                               "prewarmWhisper",
                               "> startWeeklyRecap",
                               "startWeeklyRecap",
                               "> firstLaunch",
                               "> showHome",
                               "> whatsNew",
                               "whatsNew"};
    EXPECT_EQ(shell.log, expected);
    // The rating prompt waits ten minutes.
    shell.later.advance(599999);
    EXPECT_FALSE(shell.log.contains("enjoyPrompt"));
    shell.later.advance(1);
    EXPECT_TRUE(shell.log.contains("enjoyPrompt"));
    EXPECT_TRUE(shell.app->hotkey().isRunning());
    EXPECT_FALSE(shell.app->hotkeyRetry());
    // The observed notifications reach their commands.
    Q_EMIT AppNotifications::shared().toggleMeeting();
    EXPECT_TRUE(shell.meetings->isRecording());
    Q_EMIT AppNotifications::shared().toggleMeeting();
    EXPECT_FALSE(shell.meetings->isRecording());
    Q_EMIT AppNotifications::shared().openPractice();
    EXPECT_TRUE(shell.window(ShellWindows::Kind::practice));
}

TEST(AppDelegateLaunch, firstLaunchDecision) {
    struct Case {
        const char* name;
        std::optional<bool> onboarded;
        bool cloudWithoutKey, accessibility, needsPermissions, dock, atLogin;
        QString shown;
        bool onboardedAfter, whatsNew, lastRunVersion;
        // Nobody asked for the window in that moment (a login launch's): it shows beside the
        // program the user types into.
        bool beside = false;
    };
    const QList<Case> cases{
        {"first launch, all set", std::nullopt, false, true, false, true, false, "home home", true, true,
         false},
        {"first launch, empty settings", std::nullopt, false, true, false, true, false, "onboarding 0", false,
         false, true},
        {"first launch, no accessibility", std::nullopt, false, false, false, true, false, "onboarding 0",
         false, false, true},
        {"after migration without accessibility", true, false, false, true, true, false, "onboarding 1", true,
         false, false},
        {"after migration with everything", true, false, true, true, true, false, "home home", true, true,
         false},
        {"settings not usable", true, true, true, false, false, false, "home settings", true, true, false},
        {"dock icon off", true, false, true, false, false, false, "", true, true, false},
        {"login launch", true, false, true, false, true, true, "", true, true, false},
        // Without a tray the window is the only way in, whatever the Dock setting or the login.
        {"no tray, dock icon off", true, false, true, false, false, false, "home home", true, true, false},
        {"no tray, login launch", true, false, true, false, true, true, "home home", true, true, false, true},
        {"settings not usable, login launch", true, true, true, false, false, true, "home settings", true,
         true, false, true},
        {"after migration without accessibility, login launch", true, false, false, true, true, true,
         "onboarding 1", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shell shell;
        if (c.onboarded) shell.defaults.setBool("onboarded", *c.onboarded);
        if (c.needsPermissions) shell.defaults.setBool("migrated.needsPermissions", true);
        if (c.cloudWithoutKey) shell.settings.setProvider(Provider::groq);
        // Every case but the empty first launch comes from an earlier setup.
        if (QLatin1String(c.name) != QLatin1String("first launch, empty settings"))
            shell.defaults.setString("provider", "local");
        shell.settings.setShowInDock(c.dock);
        shell.permissions.accessibility = c.accessibility;
        shell.atLogin = c.atLogin;
        if (QLatin1String(c.name).startsWith(QLatin1String("no tray"))) shell.trays = TrayHost::Trays{};
        shell.make().applicationDidFinishLaunching();
        EXPECT_EQ(shell.opened.value(0), c.shown);
        EXPECT_EQ(shell.defaults.boolValue("onboarded").value_or(false), c.onboardedAfter);
        EXPECT_EQ(shell.log.contains("whatsNew"), c.whatsNew);
        // Over the window the user launched the app for; beside the user's program without one.
        if (c.whatsNew) {
            EXPECT_EQ(shell.whatsNewWithWindow, !c.shown.isEmpty() && !c.beside);
        }
        EXPECT_EQ(shell.defaults.contains("lastRunVersion"), c.lastRunVersion);
        EXPECT_FALSE(shell.defaults.contains("migrated.needsPermissions"));
        if (c.shown.isEmpty()) continue;
        const QWidget* window =
            shell.window(c.shown.startsWith(QLatin1String("onboarding")) ? ShellWindows::Kind::onboarding
                                                                         : ShellWindows::Kind::home);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->testAttribute(Qt::WA_ShowWithoutActivating), c.beside);
    }
}

TEST(AppDelegateLaunch, keyMonitorRetriesUntilItConnectsWithOneTimer) {
    Shell shell;
    shell.defaults.setBool("onboarded", true);
    AppDelegate& app = shell.make();
    app.hotkey();
    shell.tap->connects = false;
    app.applicationDidFinishLaunching();
    const QTimer* retry = app.hotkeyRetry();
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->interval(), 1500);
    EXPECT_EQ(app.problems().value(0).id, "ax");
    app.startHotkey(); // a tick that fails again keeps the one timer
    EXPECT_EQ(app.hotkeyRetry(), retry);
    shell.tap->connects = true;
    app.startHotkey();
    EXPECT_FALSE(app.hotkeyRetry());
    EXPECT_TRUE(app.problems().isEmpty());
}

TEST(AppDelegateLaunch, shortcutSettingsAndTheTalkKeyReachTheMonitor) {
    Shell shell;
    shell.defaults.setBool("onboarded", true);
    AppDelegate& app = shell.make();
    app.applicationDidFinishLaunching();
    EXPECT_TRUE(app.hotkey().actions().contains(ShortcutAction::palette));
    shell.settings.setShortcut(ShortcutAction::palette, std::nullopt);
    QCoreApplication::processEvents(); // delivered on the next turn, after the value is stored
    EXPECT_FALSE(app.hotkey().actions().contains(ShortcutAction::palette));
    const KeyCombo combo{49, KeyCombo::control | KeyCombo::option, "Space"};
    shell.settings.setTalkCombo(combo);
    QCoreApplication::processEvents();
    EXPECT_EQ(app.hotkey().combo(), combo);
    shell.settings.setHotkey(HotkeyKey::rightCommand);
    EXPECT_EQ(app.hotkey().key(), HotkeyKey::rightCommand);
}

// Fn chosen on a keyboard without it: right Control talks, and the tray names it.
TEST(AppDelegateLaunch, theTrayNamesTheTalkKeyThatWorks) {
    Shell shell;
    shell.defaults.setBool("onboarded", true);
    shell.settings.setHotkey(HotkeyKey::fn);
    AppDelegate& app = shell.make();
    app.hotkey();
    shell.tap->missing = {63, 179};
    EXPECT_EQ(app.menuState().talkKeyLabel, "Fn") << "not known before the monitor runs";
    app.applicationDidFinishLaunching();
    EXPECT_EQ(app.menuState().talkKeyLabel, "Right Ctrl");
    EXPECT_TRUE(app.menuState().talkHint.startsWith("Hold Right Ctrl to dictate"))
        << app.menuState().talkHint.toStdString();
    EXPECT_EQ(shell.settings.hotkey(), HotkeyKey::fn);
}

TEST(AppDelegateProblems, listOrderFixesAndPaletteCommands) {
    Shell shell;
    shell.settings.setProvider(Provider::groq);
    shell.permissions.accessibility = false;
    shell.permissions.microphone = AuthorizationStatus::notDetermined;
    AppDelegate& app = shell.make();
    QStringList ids;
    for (const Problem& p : app.problems())
        ids << p.id + ":" + p.fix;
    EXPECT_EQ(ids, (QStringList{"ax:Allow Accessibility…", "mic:Allow Microphone…", "engine:Finish Setup…"}));
    // Fix commands lead the palette in reverse order.
    const QList<PaletteCommand> commands = app.paletteCommands();
    ASSERT_GE(commands.size(), 4);
    EXPECT_EQ(commands[0].id, "fix-engine");
    EXPECT_EQ(commands[1].id, "fix-mic");
    EXPECT_EQ(commands[2].id, "fix-ax");
    EXPECT_EQ(commands[3].id, "paste");

    // With the Whisper model at hand, the engine fix switches to it.
    shell.whisperDownloaded = true;
    app.runProblemFix("engine");
    EXPECT_EQ(shell.settings.provider(), Provider::local);
    EXPECT_TRUE(shell.settings.useOnDeviceWhisper());
    // A row whose problem is gone does nothing.
    app.runProblemFix("engine");
    app.runProblemFix("silent");
    EXPECT_TRUE(shell.opened.isEmpty());
    app.runProblemFix("ax");
    EXPECT_EQ(shell.permissions.calls().value(0), "accessibility?");
}

TEST(AppDelegateProblems, failedTakeIsRetriedAQuarterSecondLater) {
    Shell shell;
    FailedStore::Take take;
    take.samples = Samples(16000, 0.1f);
    take.mode = DictationMode::dictation;
    shell.failed = take;
    AppDelegate& app = shell.make();
    ASSERT_EQ(app.problems().last().id, "failed");
    app.run("runProblemFix", QStringLiteral("failed"));
    shell.later.advance(249);
    EXPECT_EQ(shell.retried, 0);
    shell.later.advance(1);
    EXPECT_EQ(shell.retried, 1);
}

TEST(AppDelegateCommands, pasteAndCopyTheLastDictation) {
    Shell shell;
    AppDelegate& app = shell.make();
    app.run("pasteLast");
    EXPECT_TRUE(shell.later.steps.isEmpty()); // no history: nothing scheduled
    shell.settings.setAddTrailingSpace(true);
    shell.remember("older");
    shell.remember("Ship it on Friday.");
    app.run("pasteLast");
    shell.later.advance(249);
    EXPECT_TRUE(shell.typed.isEmpty());
    shell.later.advance(1);
    EXPECT_EQ(shell.typed, QStringList{"Ship it on Friday. "});
    app.run("copyLast");
    EXPECT_EQ(shell.clipboard.text(), "Ship it on Friday.");
    app.run("copyEntry", QStringLiteral("line one\nline two"));
    EXPECT_EQ(shell.clipboard.text(), "line one\nline two");
    app.run("copyEntry", 42);
    EXPECT_EQ(shell.clipboard.text(), "line one\nline two");
    // The palette's paste waits 0.2 s.
    for (const PaletteCommand& command : app.paletteCommands())
        if (command.id == "paste") command.run();
    shell.later.advance(200);
    EXPECT_EQ(shell.typed.size(), 2);
    EXPECT_EQ(shell.typed, (QStringList{"Ship it on Friday. ", "Ship it on Friday. "}));
}

// A change the disk refuses is said once on the indicator, and again only after one has landed.
TEST(AppDelegateLaunch, aSettingTheDiskRefusesIsSaidOnce) {
    Shell shell;
    shell.defaults.setBool("onboarded", true);
    AppDelegate& app = shell.make();
    app.applicationDidFinishLaunching();
    const auto refused = PillModel::Phase::message("Couldn't save your settings: the disk is full", true);
    shell.standard.refusing = "the disk is full";
    shell.settings.setSmartLists(!shell.settings.smartLists());
    EXPECT_EQ(shell.phase(), refused);
    shell.clock.advance(10);
    EXPECT_EQ(shell.phase(), PillModel::Phase::hidden());
    shell.settings.setAddTrailingSpace(!shell.settings.addTrailingSpace());
    shell.settings.setCleanupModel("another-model");
    EXPECT_EQ(shell.phase(), PillModel::Phase::hidden());
    shell.standard.refusing.clear();
    shell.settings.setSmartLists(!shell.settings.smartLists());
    EXPECT_EQ(shell.phase(), PillModel::Phase::hidden());
    shell.standard.refusing = "the disk is full";
    shell.settings.setSmartLists(!shell.settings.smartLists());
    EXPECT_EQ(shell.phase(), refused);
}

// A file of the user's that a store could not read is said on the indicator: what the launch
// found before anyone listened, one after the other, and what is found later when it is found,
// each once.
TEST(AppDelegateLaunch, aStoreThatCouldNotBeReadIsSaid) {
    DamageNotices::take();
    Shell shell;
    shell.defaults.setBool("onboarded", true);
    shell.watchDamage = [](std::function<void()> tell) {
        DamageNotices::setListener(tell);
        tell();
    };
    QTemporaryDir data;
    const auto junk = [&](const QString& name) {
        const QString path = data.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x01junk{");
        return path;
    };
    const auto said = [&](const QString& sentence) { return PillModel::Phase::message(sentence, true); };
    junk("history.json");
    // Named where it went, as it is set aside before it is said.
    const QString historySaid =
        "Your dictation history couldn't be read, so the list starts empty. The file is "
        "kept as it was: " +
        DamageNotices::named(data.filePath("history.unreadable.json"));
    const auto meetingSaid = [&](const QString& id) {
        return "A meeting couldn't be read and is left out of the list: " +
               DamageNotices::named(QFileInfo(junk("Meetings/" + id + "/meeting.json")).absolutePath());
    };
    const QString firstMeeting = meetingSaid("2026-03-05T14-30-00Z");
    HistoryStore history(data.path());
    MeetingStore meetings(data.filePath("Meetings"));
    // Each sentence whole, in as many showings as the indicator's two lines need, and the file it
    // names in full.
    const auto toldWhole = [&](const QString& sentence) {
        const QStringList pieces = HaloDrawing::messagePieces(sentence);
        EXPECT_EQ(pieces.join(QLatin1Char(' ')), sentence);
        for (const QString& piece : pieces) {
            EXPECT_EQ(shell.phase(), said(piece));
            EXPECT_TRUE(HaloDrawing::messageFits(shell.phase().text)) << piece.toStdString();
            shell.clock.advance(10);
            shell.later.advance(8500);
        }
    };
    EXPECT_FALSE(HaloDrawing::messageFits(historySaid)) << "a sentence longer than the indicator's two lines";
    AppDelegate& app = shell.make();
    app.applicationDidFinishLaunching();
    toldWhole(historySaid);
    toldWhole(firstMeeting);
    EXPECT_EQ(shell.phase(), PillModel::Phase::hidden());

    const QString secondMeeting = meetingSaid("2026-03-06T09-00-00Z");
    meetings.reload();
    EXPECT_EQ(shell.phase(), said(HaloDrawing::messagePieces(secondMeeting).first()))
        << "found later, said when found";
    toldWhole(secondMeeting);
    HistoryStore again(data.path());
    meetings.reload();
    EXPECT_EQ(shell.phase(), PillModel::Phase::hidden()) << "each once";
    DamageNotices::setListener({});
}

TEST(AppDelegateCommands, writeInBlockedAppsAndCaptions) {
    Shell shell;
    AppDelegate& app = shell.make();
    app.run("pickWriteIn", QStringLiteral("Hindi (Devanagari)"));
    EXPECT_EQ(shell.settings.outputLanguage(), "Hindi (Devanagari)");
    EXPECT_EQ(shell.phase(), PillModel::Phase::message("Writing in Hindi", false));
    app.run("pickWriteIn", QVariant());
    EXPECT_EQ(shell.settings.outputLanguage(), "");
    EXPECT_EQ(shell.phase(), PillModel::Phase::message("Writing as you speak", false));

    shell.settings.setBlockedApps({"com.slack", "org.gnome.TextEditor", "firefox"});
    app.run("toggleBlocked", QStringLiteral("org.gnome.TextEditor"));
    EXPECT_EQ(shell.settings.blockedApps(), (QStringList{"com.slack", "firefox"}));
    // Stored at once: settings read afresh see it.
    EXPECT_EQ(AppSettings(shell.standard, shell.scratch, shell.secrets, LocaleInfo{}).blockedApps(),
              (QStringList{"com.slack", "firefox"}));
    app.run("toggleBlocked", QStringLiteral("org.gnome.TextEditor"));
    EXPECT_EQ(shell.settings.blockedApps(), (QStringList{"com.slack", "firefox", "org.gnome.TextEditor"}));
    app.run("toggleBlocked", 7);
    EXPECT_EQ(shell.settings.blockedApps().size(), 3);
    // The menu offers to turn dictation back on in the app in front.
    const QList<StatusMenu::Entry> menu = StatusMenu::build(app.menuState());
    bool found = false;
    for (const StatusMenu::Entry& e : menu)
        for (const StatusMenu::Entry& t : e.children)
            found = found || t.title == "Turn On in Editor";
    EXPECT_TRUE(found);

    shell.settings.setLanguage("en");
    app.run("toggleCaptions");
    EXPECT_TRUE(shell.settings.showCaptions());
    app.run("toggleCaptions");
    EXPECT_FALSE(shell.settings.showCaptions());
    EXPECT_EQ(shell.captions, QStringList{"en"}); // prepared only when switched on
}

TEST(AppDelegateCommands, meetingNotesStartAndStop) {
    Shell shell;
    AppDelegate& app = shell.make();
    app.run("toggleMeeting");
    ASSERT_TRUE(shell.meetings->isRecording());
    ASSERT_TRUE(app.meetingTimer());
    EXPECT_EQ(app.meetingTimer()->interval(), 1000);
    EXPECT_EQ(shell.phase(),
              PillModel::Phase::message("Meeting notes started: recording you and the call", false));
    // A screen reader's user hears it too, though the focus stays where it was.
    EXPECT_TRUE(shell.screenReader.heard.contains("Meeting notes started: recording you and the call"))
        << shell.screenReader.heard.join(" | ").toStdString();
    EXPECT_EQ(shell.opened.value(0), "home meetings");
    bool stop = false;
    for (const StatusMenu::Entry& e : StatusMenu::build(app.menuState()))
        stop = stop || e.title == "■ Stop Meeting Notes (1:05)";
    EXPECT_TRUE(stop);
    for (const PaletteCommand& command : app.paletteCommands())
        if (command.id == "meeting") {
            EXPECT_EQ(command.title, "Stop meeting notes");
        }
    app.run("toggleMeeting");
    EXPECT_FALSE(shell.meetings->isRecording());
    EXPECT_FALSE(app.meetingTimer());
    EXPECT_EQ(shell.phase(), PillModel::Phase::message("Writing meeting notes…", false));
    EXPECT_TRUE(talvoren::testing::waitFor([&] { return *shell.processedMeetings == 1; }));

    shell.meetingSources = {"Zoom"};
    app.run("toggleMeeting");
    EXPECT_EQ(shell.phase(),
              PillModel::Phase::message("Meeting notes started: recording you and Zoom", false));
    app.run("toggleMeeting");

    shell.microphoneAllowed = false;
    shell.opened.clear();
    app.run("toggleMeeting");
    EXPECT_FALSE(shell.meetings->isRecording());
    EXPECT_FALSE(app.meetingTimer());
    EXPECT_EQ(shell.phase(),
              PillModel::Phase::message("No microphone found: connect one, then start again", true));
    EXPECT_TRUE(shell.opened.isEmpty());
}

// "Take notes" on a brief card, floating or on the home page, asks for its event through the
// one toggle: it starts notes named after the event and says so, never stops a recording, and a
// refused start does not keep the event for a later one.
TEST(AppDelegateCommands, takeNotesForAnEventStartsButNeverStops) {
    Shell shell;
    shell.defaults.setBool("onboarded", true);
    AppDelegate& app = shell.make();
    // Launching starts observing the notification the cards post.
    app.applicationDidFinishLaunching();
    ASSERT_EQ(app.windows().home().page(), HomePage::home);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    shell.meetingController->pendingEvent =
        CalendarMeeting{"e1", "Weekly sync", start, start.addSecs(600), {"Ana"}, false};
    Q_EMIT AppNotifications::shared().toggleMeeting();
    ASSERT_TRUE(shell.meetings->isRecording());
    EXPECT_EQ(shell.meetingController->current()->title, "Weekly sync");
    EXPECT_EQ(shell.phase(),
              PillModel::Phase::message("Meeting notes started: recording you and the call", false));
    EXPECT_EQ(app.windows().home().page(), HomePage::meetings);
    ASSERT_TRUE(app.meetingTimer());

    const QString running = shell.meetingController->current()->id;
    app.windows().showHome(HomePage::home);
    shell.meetingController->pendingEvent =
        CalendarMeeting{"e2", "Design review", start, start.addSecs(600), {}, false};
    Q_EMIT AppNotifications::shared().toggleMeeting();
    ASSERT_TRUE(shell.meetings->isRecording());
    EXPECT_EQ(shell.meetingController->current()->id, running);
    EXPECT_FALSE(shell.meetingController->pendingEvent);
    EXPECT_EQ(app.windows().home().page(), HomePage::meetings);
    EXPECT_TRUE(app.meetingTimer());

    app.run("toggleMeeting");
    EXPECT_FALSE(shell.meetings->isRecording());
    shell.microphoneAllowed = false;
    shell.meetingController->pendingEvent =
        CalendarMeeting{"e3", "Retro", start, start.addSecs(600), {}, false};
    Q_EMIT AppNotifications::shared().toggleMeeting();
    EXPECT_FALSE(shell.meetings->isRecording());
    EXPECT_FALSE(shell.meetingController->pendingEvent);
    EXPECT_EQ(shell.phase(),
              PillModel::Phase::message("No microphone found: connect one, then start again", true));
}

TEST(AppDelegateCommands, permissionsPaletteFileAndQuit) {
    Shell shell;
    AppDelegate& app = shell.make();
    shell.permissions.microphone = AuthorizationStatus::notDetermined;
    app.run("grantMicrophone");
    EXPECT_TRUE(talvoren::testing::waitFor([&] { return shell.permissions.microphoneRequests == 1; }, 5000));
    shell.permissions.microphone = AuthorizationStatus::denied;
    app.run("grantMicrophone");
    EXPECT_EQ(shell.permissions.calls(),
              QStringList{"x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"});
    EXPECT_EQ(shell.permissions.microphoneRequests, 1);
    app.run("openPalette");
    app.run("transcribeFile");
    EXPECT_FALSE(shell.log.contains("transcribe file")); // on the next turn
    shell.later.advance(0);
    app.run("quit");
    EXPECT_EQ(shell.log, (QStringList{"palette", "transcribe file", "quit"}));
    // The shortcut does what the menu does; Esc passes while nothing records.
    EXPECT_TRUE(app.perform(ShortcutAction::palette));
    EXPECT_FALSE(app.perform(ShortcutAction::cancel));
    EXPECT_FALSE(app.perform(ShortcutAction::pasteLast));
}

TEST(AppDelegateWindows, madeOnceKeptAndRebuiltWhereTheyShouldBe) {
    Shell shell;
    AppDelegate& app = shell.make();
    app.run("openScratchpad");
    QWidget* pad = shell.window(ShellWindows::Kind::scratchpad);
    ASSERT_TRUE(pad);
    EXPECT_TRUE(pad->isVisible());
    EXPECT_EQ(pad->windowTitle(), "Scratchpad");
    pad->close();
    EXPECT_FALSE(pad->isVisible());
    app.run("openScratchpad");
    EXPECT_EQ(shell.window(ShellWindows::Kind::scratchpad), pad);
    EXPECT_TRUE(pad->isVisible());
    EXPECT_EQ(shell.opened.count("scratchpad"), 1); // the view is kept
    app.run("openStats");
    app.run("openStats");
    EXPECT_EQ(shell.opened.count("stats"), 2); // figures rebuilt each time
    EXPECT_EQ(shell.window(ShellWindows::Kind::stats)->size(), QSize(640, 560));
    // Onboarding keeps its first step.
    app.windows().showOnboarding(1);
    app.windows().showOnboarding(0);
    EXPECT_EQ(shell.opened.count("onboarding 1"), 1);
    EXPECT_EQ(shell.opened.count("onboarding 0"), 0);
    // Settings tabs open their pages; a second launch with windows showing changes nothing.
    app.run("openHistory");
    EXPECT_EQ(app.windows().router().tab(), SettingsTab::history);
    EXPECT_EQ(app.windows().home().page(), HomePage::history);
    app.windows().showSettings(SettingsTab::advanced);
    EXPECT_EQ(app.windows().home().page(), HomePage::settings);
    app.windows().showSettings(SettingsTab::meetings);
    EXPECT_EQ(app.windows().home().page(), HomePage::meetings);
    QWidget* home = shell.window(ShellWindows::Kind::home);
    for (QWidget* w : QApplication::topLevelWidgets())
        w->hide();
    app.reopen({});
    EXPECT_TRUE(home->isVisible());
    EXPECT_EQ(app.windows().home().page(), HomePage::meetings);
}

// A settings entry of the palette names its row to the page it opens.
TEST(AppDelegateWindows, aPaletteSettingsEntryAsksForItsRow) {
    Shell shell;
    shell.settingsIndex = [] {
        return QList<SettingsEntry>{{"Engine", "speech", SettingsTab::general, false}};
    };
    AppDelegate& app = shell.make();
    bool ran = false;
    for (const PaletteCommand& command : app.paletteCommands())
        if (command.id == "set-Engine") {
            command.run();
            ran = true;
        }
    ASSERT_TRUE(ran);
    EXPECT_EQ(app.windows().router().tab(), SettingsTab::general);
    EXPECT_EQ(app.windows().router().query(), "Engine");
    EXPECT_EQ(app.windows().home().page(), HomePage::settings);
    // The menu's Settings… opens the page at its top again.
    app.run("openSettings");
    EXPECT_EQ(app.windows().router().query(), "");
}

// The palette's commands for the window's own buttons do what the buttons do: the page, and on
// the Meetings page the chat or the commitments in place of a meeting.
TEST(AppDelegateWindows, aPageCommandOpensWhatItsButtonOpens) {
    const struct {
        const char* id;
        HomePage page;
        std::optional<QString> selection;
    } rows[] = {
        {"home", HomePage::home, std::nullopt},
        {"appearance", HomePage::appearance, std::nullopt},
        {"meetings", HomePage::meetings, std::nullopt},
        {"ask", HomePage::meetings, HomeRouter::ask},
        {"commitments", HomePage::meetings, HomeRouter::commitments},
    };
    Shell shell;
    AppDelegate& app = shell.make();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        // From another page, with a meeting open, as the user may have left the window.
        app.windows().showHome(HomePage::history);
        app.windows().home().setMeeting(QStringLiteral("m1"));
        bool ran = false;
        for (const PaletteCommand& command : app.paletteCommands())
            if (command.id == QLatin1String(row.id)) {
                command.run();
                ran = true;
            }
        ASSERT_TRUE(ran) << "no command " << row.id;
        EXPECT_EQ(app.windows().home().page(), row.page);
        if (row.selection) {
            EXPECT_EQ(app.windows().home().meeting(), row.selection);
        }
    }
}

TEST(AppDelegateWindows, closingLetsGoOfViewsThatKeepNothing) {
    Shell shell;
    AppDelegate& app = shell.make();
    const struct {
        const char* command;
        ShellWindows::Kind kind;
        bool viewKept;
    } cases[] = {
        {"openHistory", ShellWindows::Kind::home, false},
        {"openStats", ShellWindows::Kind::stats, false},
        {"openScratchpad", ShellWindows::Kind::scratchpad, true},
    };
    for (const auto& c : cases) {
        app.run(c.command);
        QWidget* window = shell.window(c.kind);
        ASSERT_TRUE(window) << c.command;
        ASSERT_EQ(window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1) << c.command;
        QPointer<QWidget> view = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).first();
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(!view.isNull(), c.viewKept) << c.command;
        app.run(c.command);
        EXPECT_EQ(shell.window(c.kind), window) << c.command << ": the window itself is kept";
        EXPECT_TRUE(window->isVisible()) << c.command;
        ASSERT_EQ(window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1) << c.command;
        EXPECT_EQ(window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).first() == view, c.viewKept)
            << c.command;
    }
    // The home window opens again on the page it showed.
    EXPECT_EQ(shell.opened.count("home history"), 2);
}

TEST(AppDelegateLinks, signInAndThemeLinks) {
    Shell shell;
    AppDelegate& app = shell.make();
    app.reopen({"talvoren://auth?token=short"});
    EXPECT_EQ(shell.log.value(0), "sign-in token=short");
    EXPECT_EQ(app.windows().home().page(), HomePage::settings);
    // Handed over by the browser: the page shows beside the program the user is in.
    ASSERT_TRUE(shell.window(ShellWindows::Kind::home));
    EXPECT_TRUE(shell.window(ShellWindows::Kind::home)->testAttribute(Qt::WA_ShowWithoutActivating));

    const UserTheme before = shell.settings.customTheme();
    app.reopen({"TALVOREN://Theme?a=ff0066&c=00aa00&k=123456&n=%20Dusk%20"});
    EXPECT_EQ(shell.log.value(1), "confirm Dusk");
    ASSERT_EQ(shell.settings.savedThemes().size(), 1);
    const UserTheme saved = shell.settings.savedThemes()[0];
    EXPECT_EQ(saved.accent, "#FF0066");
    EXPECT_EQ(shell.settings.customTheme().id, before.id);
    EXPECT_EQ(shell.settings.customTheme().ask, "#123456");
    EXPECT_EQ(shell.settings.indicatorTheme(), IndicatorTheme::custom);
    EXPECT_EQ(app.windows().router().tab(), SettingsTab::appearance);
    EXPECT_EQ(app.windows().home().page(), HomePage::appearance);
    // The user chose "Add and Use": the page they get comes forward with the keyboard.
    EXPECT_FALSE(shell.window(ShellWindows::Kind::home)->testAttribute(Qt::WA_ShowWithoutActivating));
    // The same name replaces the saved theme in place, keeping its id.
    app.reopen({"talvoren://theme?a=000000&c=111111&k=222222&n=Dusk"});
    ASSERT_EQ(shell.settings.savedThemes().size(), 1);
    EXPECT_EQ(shell.settings.savedThemes()[0].id, saved.id);
    EXPECT_EQ(shell.settings.savedThemes()[0].accent, "#000000");
    // Cancel changes nothing; a bad colour or another link is ignored without asking.
    shell.confirmTheme = false;
    app.reopen({"talvoren://theme?a=abcdef&c=111111&k=222222"});
    EXPECT_EQ(shell.log.last(), "confirm Shared theme");
    EXPECT_EQ(shell.settings.savedThemes()[0].accent, "#000000");
    const qsizetype asked = shell.log.size();
    app.reopen({"talvoren://theme?a=zz0000&c=111111&k=222222", "file:///tmp/x.json"});
    EXPECT_EQ(shell.log.size(), asked);
    // The user clicked it elsewhere: it is said where they look, once for the lot.
    EXPECT_EQ(shell.phase(), PillModel::Phase::message("Talvoren couldn't open that link: it is damaged, too "
                                                       "long or not one of Talvoren's.",
                                                       true));
    // A long name is cut to 40 characters.
    shell.confirmTheme = true;
    app.reopen({"talvoren://theme?a=abcdef&c=111111&k=222222&n=" + QString(50, 'x')});
    EXPECT_EQ(shell.settings.savedThemes().last().name, QString(40, 'x'));
}

// The theme question waits beside the user's program while the app goes on: nothing changes
// until the answer comes, and an answer that comes once the app has gone does nothing.
TEST(AppDelegateLinks, aThemeIsAddedOnlyWhenTheAnswerComes) {
    const QString link = QStringLiteral("talvoren://theme?a=ff0066&c=00aa00&k=123456&n=Dusk");
    std::function<void(bool)> answer;
    {
        Shell shell;
        shell.heldThemeAnswer = &answer;
        AppDelegate& app = shell.make();
        app.reopen({link});
        ASSERT_TRUE(answer);
        EXPECT_TRUE(shell.settings.savedThemes().isEmpty());
        EXPECT_NE(shell.settings.indicatorTheme(), IndicatorTheme::custom);
        EXPECT_FALSE(shell.window(ShellWindows::Kind::home));
        std::exchange(answer, {})(true);
        ASSERT_EQ(shell.settings.savedThemes().size(), 1);
        EXPECT_EQ(shell.settings.indicatorTheme(), IndicatorTheme::custom);
        EXPECT_EQ(shell.app->windows().home().page(), HomePage::appearance);
        app.reopen({link});
        ASSERT_TRUE(answer);
    }
    answer(true);
}

// Each form of link: the sign-in callback only as written (a URL lower-cases its scheme and host,
// so one in capitals passed for it and opened Settings), a theme in any case, and everything else
// refused and told, never opened.
TEST(AppDelegateLinks, eachLinkFormIsOpenedOnlyAsWrittenOrRefusedAndTold) {
    const QString token(43, 'a');
    const QString theme = QStringLiteral("?a=ff0066&c=00aa00&k=123456&n=Dusk");
    const QString refused =
        QStringLiteral("Talvoren couldn't open that link: it is damaged, too long or not one of Talvoren's.");
    const struct {
        QString link;
        const char* effect; // what the app did: "sign-in", "settings", "theme" or "refused"
    } cases[] = {
        {"talvoren://auth?token=" + token, "sign-in"},
        {"talvoren://auth?token=short", "sign-in"},
        {"TALVOREN://AUTH?token=" + token, "refused"},
        {"talvoren://AUTH?token=" + token, "refused"},
        {"Talvoren://auth?token=" + token, "refused"},
        {"talvoren://Auth", "refused"},
        {"talvoren://theme" + theme, "theme"},
        {"TALVOREN://THEME" + theme, "theme"},
        {"talvoren://themes" + theme, "refused"},
        {"file:///home/ana/Dusk.talvorentheme", "refused"},
        {"https://talvoren.example/auth?token=" + token, "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        Shell shell;
        AppDelegate& app = shell.make();
        app.open({c.link});
        const QString effect = shell.log.filter("sign-in").size()   ? QStringLiteral("sign-in")
                               : shell.log.filter("confirm").size() ? QStringLiteral("theme")
                               : shell.phase() == PillModel::Phase::message(refused, true)
                                   ? QStringLiteral("refused")
                                   : QStringLiteral("nothing");
        EXPECT_EQ(effect.toStdString(), c.effect) << shell.log.join(", ").toStdString();
        const bool settingsOpened = app.windows().home().page() == HomePage::settings;
        EXPECT_EQ(settingsOpened, QLatin1String(c.effect) == QLatin1String("sign-in"));
    }
}

// Without a tray the home window carries the tray's own menu, and the window says once where it
// is; a panel that starts showing icons later takes the menu back.
TEST(AppDelegateMenu, withoutATrayTheWindowCarriesTheMenuUntilOneAppears) {
    Shell shell;
    shell.trays = TrayHost::Trays{};
    shell.defaults.setBool("onboarded", true);
    shell.defaults.setString("provider", "local");
    shell.settings.setShowInDock(false);
    AppDelegate& app = shell.make();
    app.applicationDidFinishLaunching();
    EXPECT_EQ(shell.opened.value(0), "home home");
    ASSERT_EQ(app.windows().home().appMenu(), app.statusMenu());
    // Advice, not a success, and whole on the indicator: its last words were cut off.
    const auto noTray = PillModel::Phase::message("No tray icons here: Talvoren's menu is the Menu button in "
                                                  "its window. Start Talvoren to open it again.",
                                                  true);
    EXPECT_EQ(shell.phase(), noTray);
    EXPECT_TRUE(HaloDrawing::messageFits(shell.phase().text));
    EXPECT_FALSE(TrayPresence::shared().shown());
    EXPECT_EQ(TrayPresence::shared().menuPlace(), "the Menu button in Talvoren's window");
    ASSERT_TRUE(shell.trayChanged);
    shell.trayChanged({true, false});
    EXPECT_EQ(app.windows().home().appMenu(), nullptr);
    EXPECT_TRUE(TrayPresence::shared().shown());
    EXPECT_EQ(TrayPresence::shared().menuPlace(), "the tray icon");

    // The tray goes (a panel that restarts, a tray that quits): the window and its Menu button are
    // back, and the texts name them.
    QWidget* home = shell.window(ShellWindows::Kind::home);
    ASSERT_TRUE(home);
    home->close();
    shell.dictation->pill().hide();
    shell.trayChanged({});
    EXPECT_EQ(app.windows().home().appMenu(), app.statusMenu());
    EXPECT_TRUE(home->isVisible());
    EXPECT_EQ(shell.phase(), noTray);
    EXPECT_FALSE(TrayPresence::shared().shown());
    // Told again of the same, nothing happens twice.
    home->close();
    shell.trayChanged({});
    EXPECT_FALSE(home->isVisible());
    shell.trayChanged({true, false});
    EXPECT_EQ(app.windows().home().appMenu(), nullptr);
}

// A tray of either kind that appears gets the icon, whichever kind came first: the app's own
// StatusNotifier item shows on any such panel, the toolkit's XEmbed icon wherever the toolkit took
// XEmbed for the process (it picks once, with its first icon). Where only a tray of a kind no icon
// of the process can use shows, the window keeps the menu and says where it is. A panel that has
// not answered yet at launch opens no window before it does, or before the launch stops waiting.
TEST(AppDelegateMenu, aTrayOfEitherKindGetsTheIconAndNoneLeavesTheMenuInTheWindow) {
    using Kind = TrayHost::Kind;
    using Trays = TrayHost::Trays;
    const Trays notifier{true, false}, xembed{false, true};
    // An onboarded user who keeps no window open at launch, with the trays the watch finds at
    // first (none: no answer yet) and the kind the toolkit settles on.
    const auto launch = [](Shell& shell, std::optional<Trays> trays,
                           std::optional<Kind> toolkit) -> AppDelegate& {
        shell.trays = trays;
        shell.iconKind = toolkit;
        shell.defaults.setBool("onboarded", true);
        shell.defaults.setString("provider", "local");
        shell.settings.setShowInDock(false);
        AppDelegate& app = shell.make();
        app.applicationDidFinishLaunching();
        return app;
    };
    const struct {
        const char* name;
        Trays first, then;
        Kind toolkit;     // the kind the toolkit settles on when asked
        bool iconAtFirst; // false: only the window carries the menu at first
    } cases[] = {
        {"a StatusNotifier panel, then an XEmbed tray", notifier, xembed, Kind::xembed, true},
        {"an XEmbed tray, then a StatusNotifier panel", xembed, notifier, Kind::xembed, true},
        {"an XEmbed tray where the toolkit took the other kind, then a StatusNotifier panel", xembed,
         notifier, Kind::statusNotifier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shell shell;
        AppDelegate& app = launch(shell, c.first, c.toolkit);
        if (c.iconAtFirst) {
            EXPECT_TRUE(shell.opened.isEmpty()) << shell.opened.join(", ").toStdString();
            EXPECT_EQ(app.windows().home().appMenu(), nullptr);
            EXPECT_TRUE(TrayPresence::shared().shown());
            // Its tray goes: the window and its Menu button are the way in.
            shell.trayChanged({});
            EXPECT_EQ(shell.opened.value(0), "home home");
        } else {
            EXPECT_EQ(shell.opened.value(0), "home home");
            EXPECT_FALSE(TrayPresence::shared().shown());
        }
        ASSERT_EQ(app.windows().home().appMenu(), app.statusMenu());
        EXPECT_EQ(shell.phase().text,
                  PillModel::Phase::message("No tray icons here: Talvoren's menu is the Menu "
                                            "button in its window. Start Talvoren to open "
                                            "it again.",
                                            true)
                      .text);
        // A tray of the other kind comes: the icon shows there.
        shell.trayChanged(c.then);
        EXPECT_EQ(app.windows().home().appMenu(), nullptr) << "no icon where one can show";
        EXPECT_TRUE(TrayPresence::shared().shown());
    }
    {
        SCOPED_TRACE("the toolkit took the other kind and only an XEmbed tray comes back");
        Shell shell;
        AppDelegate& app = launch(shell, notifier, Kind::statusNotifier);
        shell.trayChanged({});
        shell.window(ShellWindows::Kind::home)->close();
        shell.trayChanged(xembed);
        EXPECT_EQ(app.windows().home().appMenu(), app.statusMenu())
            << "the Menu button went with no icon shown";
        EXPECT_FALSE(TrayPresence::shared().shown());
        EXPECT_TRUE(shell.window(ShellWindows::Kind::home)->isVisible()) << "nowhere to reach the app";
    }
    {
        SCOPED_TRACE("no answer yet at launch, then a panel");
        Shell shell;
        AppDelegate& app = launch(shell, std::nullopt, std::nullopt);
        EXPECT_TRUE(shell.opened.isEmpty());
        EXPECT_EQ(app.windows().home().appMenu(), app.statusMenu());
        shell.trayChanged(notifier);
        EXPECT_EQ(app.windows().home().appMenu(), nullptr);
        shell.later.advance(5000);
        EXPECT_TRUE(shell.opened.isEmpty()) << shell.opened.join(", ").toStdString();
    }
    {
        SCOPED_TRACE("no answer within two seconds");
        Shell shell;
        AppDelegate& app = launch(shell, std::nullopt, std::nullopt);
        shell.later.advance(1900);
        EXPECT_TRUE(shell.opened.isEmpty());
        shell.later.advance(100);
        EXPECT_EQ(shell.opened.value(0), "home home");
        EXPECT_EQ(app.windows().home().appMenu(), app.statusMenu());
        // The panel answers after all: the icon takes the menu back.
        shell.trayChanged(notifier);
        EXPECT_EQ(app.windows().home().appMenu(), nullptr);
    }
}

// A new user without a tray: starting Talvoren brings the setup back, whose window has no Menu
// button, so no text may send the user to the menu until the setup is finished.
TEST(AppDelegateMenu, withoutATrayTheMenuIsReachableOnlyOnceSetUp) {
    Shell shell;
    shell.trays = TrayHost::Trays{false, false};
    AppDelegate& app = shell.make();
    app.applicationDidFinishLaunching();
    EXPECT_FALSE(TrayPresence::shared().shown());
    EXPECT_FALSE(TrayPresence::shared().menuReachable());
    ASSERT_TRUE(app.windows().onOnboardingFinished);
    app.windows().onOnboardingFinished();
    EXPECT_TRUE(TrayPresence::shared().menuReachable());
    shell.trayChanged(TrayHost::Trays{true, false});
}

TEST(AppDelegateMenu, rebuiltEveryTimeItOpens) {
    Shell shell;
    AppDelegate& app = shell.make();
    app.setUpStatusItem();
    auto enabled = [&app](const QString& title) {
        for (QAction* a : app.statusMenu()->actions())
            if (a->text() == title) return a->isEnabled();
        return false;
    };
    EXPECT_FALSE(enabled("Paste Last Dictation"));
    shell.remember("Hello there.");
    Q_EMIT app.statusMenu()->aboutToShow();
    EXPECT_TRUE(enabled("Paste Last Dictation"));
    for (QAction* a : app.statusMenu()->actions())
        if (a->text() == "Copy Last Dictation") a->trigger();
    EXPECT_EQ(shell.clipboard.text(), "Hello there.");
}

} // namespace

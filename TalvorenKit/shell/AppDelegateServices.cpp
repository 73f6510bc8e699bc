#include "shell/AppDelegate.h"

#include "commitments/Ask.h"
#include "dictation/DictationController.h"
#include "dictation/HotkeyMonitor.h"
#include "dictation/TakeHandoffs.h"
#include "dictation/TextInserter.h"
#include "home/HomeRules.h"
#include "home/Tips.h"
#include "home/WeeklyRecap.h"
#include "meetings/MeetingCalendar.h"
#include "meetings/MeetingController.h"
#include "meetings/MeetingDetector.h"
#include "platform/AppNotifications.h"
#include "platform/CalendarStore.h"
#include "platform/Clipboard.h"
#include "platform/DamageNotices.h"
#include "platform/DesktopAppearance.h"
#include "platform/Preferences.h"
#include "platform/Questions.h"
#include "platform/SystemPermissions.h"
#include "platform/TrayHost.h"
#include "settings-window/SettingsIndex.h"
#include "settings/AppAppearance.h"
#include "settings/AppSettings.h"
#include "settings/FocusContext.h"
#include "settings/HistoryStore.h"
#include "settings/UsageCounter.h"
#include "settings/UsageStats.h"
#include "shell/AppMover.h"
#include "shell/CommandPalette.h"
#include "shell/DeveloperArguments.h"
#include "shell/EnjoyPrompt.h"
#include "shell/FileTranscription.h"
#include "shell/LoginLaunch.h"
#include "shell/MeetingToggle.h"
#include "shell/ScratchpadStore.h"
#include "speech/AudioDevices.h"
#include "speech/AudioRecorder.h"
#include "speech/IndicSpeech.h"
#include "speech/LivePreview.h"
#include "speech/OnDeviceWhisper.h"
#include "ui/Fronting.h"
#include "web/Account.h"
#include "web/FolderSync.h"
#include "web/Insights.h"
#include "web/ShareSync.h"
#include "web/Updater.h"
#include "web/WebService.h"
#include "web/WhatsNew.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent>

#include <cstdio>

namespace talvoren {

namespace {

// Dictations with no field to go to land in the scratchpad.
class ScratchpadCapture final : public ScratchpadSink {
public:
    void capture(const QString& text) override { ScratchpadStore::shared().capture(text); }
};

// A developer run whose result could not be written ends the app with a failure, so a script
// driving it sees one.
void developerRunFailed(const QString& why) {
    std::fprintf(stderr, "%s\n", qPrintable(why));
    QCoreApplication::exit(1);
}

Preferences& standardDefaults() {
    static auto* defaults = PreferencesDomains::standard().release();
    return *defaults;
}

// The link was handed over by another program: nobody asked in this moment, so each question
// shows beside the program the user types into, one after another in the links' order. Only a
// deliberate choice adds a theme: Return and Escape cancel.
void confirmThemeAlert(const UserTheme& theme, std::function<void(bool)> answered) {
    struct Waiting {
        UserTheme theme;
        std::function<void(bool)> answered;
    };
    static QList<Waiting> waiting;
    static bool asking = false;
    static const std::function<void()> askNext = [] {
        if (asking || waiting.isEmpty()) return;
        asking = true;
        const Waiting next = waiting.takeFirst();
        auto* box = new QMessageBox;
        box->setWindowTitle(QStringLiteral("Talvoren"));
        box->setText(QStringLiteral("Add the \u201C") + next.theme.name + QStringLiteral("\u201D theme?"));
        box->setInformativeText(
            QObject::tr("It changes the colours of your dictation bar. You can switch back any time on the "
                        "Themes page."));
        QPushButton* add = box->addButton(QObject::tr("Add and Use"), QMessageBox::AcceptRole);
        add->setAutoDefault(false);
        QPushButton* cancel = box->addButton(QObject::tr("Cancel"), QMessageBox::RejectRole);
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        Questions::askUnasked(box, [answered = next.answered, add](QAbstractButton* chosen) {
            asking = false;
            if (answered) answered(chosen == add);
            QTimer::singleShot(0, qApp, askNext);
        });
    };
    waiting.append({theme, std::move(answered)});
    askNext();
}

// One window at a time: asking again brings the open one forward with the newest advice.
void showSettingsAdvice(const QString& text) {
    static QPointer<QMessageBox> open;
    if (!open) {
        open = new QMessageBox(QMessageBox::Information, QStringLiteral("Talvoren"),
                               QObject::tr("Talvoren couldn't open that page of your settings"),
                               QMessageBox::Ok);
        open->setAttribute(Qt::WA_DeleteOnClose);
        open->setWindowModality(Qt::NonModal);
    }
    open->setInformativeText(text);
    open->show();
    Fronting::bringToFront(open);
}

} // namespace

AppDelegate::Services AppDelegate::Services::application(std::function<void()> releaseInstance) {
    // The calendar service can take seconds (starting up, a remote calendar): the event loop gets
    // the last answer instead, and the next one once it comes.
    CalendarStores::boundMainThread(100);
    Services s;
    AppSettings& settings = AppSettings::shared();
    settings.onSharingTurnedOn = [] {
        // Reports held back while sharing was off go out now.
        Insights::sendDailyIfNeeded();
        Insights::sendMilestones();
    };
    settings.onCaptionsTurnedOn = [](const QString& language) {
        // Loading the recogniser takes a moment; the settings page must not wait for it.
        (void)QtConcurrent::run([language] { LivePreview::warmUpCaptions(language); });
    };
    followSettings(settings);
    SystemPermissions::system().setAdvice(showSettingsAdvice);
    UsageCounter::countShared([](const QString& name) { Insights::milestone(name); });
    s.settings = &settings;
    s.history = &HistoryStore::shared();
    s.defaults = &standardDefaults();
    // Read at launch like the history, so that a file of notes it cannot read is set aside and told
    // now, not when a dictation first lands there.
    (void)ScratchpadStore::shared();
    static ScratchpadCapture scratchpad;
    DictationController::Services dictation;
    dictation.scratchpad = &scratchpad;
    // Ask-mode takes are answered on the answer card; kept for the process's life.
    static auto* askMode = new Ask::Mode();
    dictation.ask = askMode;
    s.dictation = new DictationController(std::move(dictation), qApp);
    s.makeHotkey = [](HotkeyKey key) { return std::make_unique<HotkeyMonitor>(key); };
    s.permissions = &SystemPermissions::system();
    s.meetings = new MeetingToggle(MeetingController::shared(), qApp);
    s.windows = ShellWindows::Factories::application();
    s.clipboard = &Clipboards::system();
    s.type = [](const QString& text) { TextInserter::shared().insert(text); };
    s.frontmost = [] { return Workspaces::system().frontmostApplication(); };
    s.schedule = [](int ms, std::function<void()> action) {
        QTimer::singleShot(ms, qApp, std::move(action));
    };
    s.arguments = QCoreApplication::arguments();
    s.launchedAtLogin = [] { return LoginLaunch::launchedAtLogin(); };
    s.watchTrayHost = [](std::function<void(TrayHost::Trays)> changed) {
        TrayHost::watch(QCoreApplication::instance(), std::move(changed));
    };
    s.settleTrayKind = [](std::function<void(TrayHost::Kind)> settled) {
        TrayHost::settleIconKind(QCoreApplication::instance(), std::move(settled));
    };
    s.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    s.quit = [] { QCoreApplication::quit(); };

    s.launch.enableAccessibility = [] {
        // The bus may have to start first; the launch does not wait for it.
        (void)QtConcurrent::run([] { SystemPermissions::system().requestAccessibility(); });
    };
    s.launch.moveToApplications = [releaseInstance] { AppMover::moveIfNeeded(releaseInstance); };
    s.launch.refreshAccount = [] { Account::shared().refresh(false); };
    s.launch.downloadIndicSpeech = [&settings] {
        const bool indic = settings.indicSpeech();
        // Its own preferences object: the download writes its date from the background.
        (void)QtConcurrent::run([indic] {
            std::unique_ptr<Preferences> prefs = PreferencesDomains::standard();
            IndicSpeech::downloadInBackgroundIfNeeded(indic, *prefs);
        });
    };
    s.launch.restoreSpeakers = [] { DictationController::restoreSpeakersAfterCrash(); };
    s.launch.applyAppearance = [&settings] {
        apply(settings.appAppearance());
        // While the choice is "system", light and dark switch with the desktop.
        followDesktop(DesktopAppearance::system(), [&settings] { return settings.appAppearance(); });
    };
    s.launch.startUpdater = [] { Updater::shared().start(); };
    s.launch.startInsights = [] { Insights::Reporter::shared().start(); };
    s.launch.startFolderSync = [] { FolderSync::shared().start(); };
    s.launch.startShareSync = [] { ShareSync::shared().start(); };
    s.launch.watchAudioDevices = [] {
        static AudioWatch watch = AudioDevices::watch([] {
            QMetaObject::invokeMethod(qApp, [] { Q_EMIT AppNotifications::shared().audioDevicesChanged(); });
        });
    };
    // Wired at merge: MeetingDetector::shared().start() and MeetingCalendar::shared().start().
    s.launch.startMeetingDetector = [] {
        static auto* detector = new MeetingDetector(MeetingDetector::appContext(), qApp);
        detector->start();
    };
    s.launch.startMeetingCalendar = [] { MeetingCalendar::shared().start(); };
    s.launch.prewarmWhisper = [&settings] { OnDeviceWhisper::prewarm(settings.useOnDeviceWhisper()); };
    // Clicks on notifications reach the delegate directly, so the recap's own callbacks stay unset.
    s.launch.startWeeklyRecap = [] { WeeklyRecap::shared().start(); };
    s.watchDamage = [](std::function<void()> tell) {
        DamageNotices::setListener([tell] { QMetaObject::invokeMethod(qApp, tell, Qt::QueuedConnection); });
        // What the launch found before anyone listened.
        QMetaObject::invokeMethod(qApp, tell, Qt::QueuedConnection);
    };
    s.routeNotificationClicks = [](std::function<void()> openStats,
                                   std::function<void(const QString&)> openMeeting) {
        WeeklyRecap& recap = WeeklyRecap::shared();
        recap.onOpen = std::move(openStats);
        recap.onOpenMeeting = std::move(openMeeting);
    };
    s.launch.whatsNew = [](bool withWindow) { WhatsNew::showIfUpdated(withWindow); };
    s.launch.enjoyPrompt = [] { EnjoyPrompt::maybeAsk(); };
    // TALVOREN_RATING_DELAY_MS shortens the wait for tests.
    bool delaySet = false;
    if (const int ms = qEnvironmentVariableIntValue("TALVOREN_RATING_DELAY_MS", &delaySet);
        delaySet && ms >= 0)
        s.enjoyPromptDelayMs = ms;
    s.observeUpdater = [](std::function<void()> changed) {
        Updater& updater = Updater::shared();
        QObject::connect(&updater, &Updater::checkEnded, &updater, changed);
        QObject::connect(&updater, &Updater::installEnded, &updater, changed);
    };
    // Each file is dictated as one take.
    s.loadAudio = [](const QString& path) { return AudioRecorder::load(path, AudioRecorder::takeCeiling()); };
    s.focusedField = [] {
        const FocusContext field = FocusContext::capture(Workspaces::system().frontmostApplication(), true);
        return std::pair{field.appName, field.textBefore};
    };

    s.updateVersion = []() -> std::optional<QString> {
        if (const auto release = Updater::shared().available()) return release->version;
        return std::nullopt;
    };
    s.updateInstalling = [] { return Updater::shared().installing(); };
    s.checkForUpdates = [] { Updater::shared().check(true); };
    s.installUpdate = [] {
        if (const auto release = Updater::shared().available()) Updater::shared().install(*release);
    };
    s.whisperDownloaded = [] { return OnDeviceWhisper::isDownloaded(); };
    s.whisperActive = [&settings] { return OnDeviceWhisper::isActive(settings.useOnDeviceWhisper()); };
    s.builtInMic = []() -> std::optional<std::pair<QString, QString>> {
        if (const auto mic = AudioDevices::builtInMic()) return std::pair{mic->uid, mic->name};
        return std::nullopt;
    };
    s.inputInUse = [&settings] {
        return AudioDevices::preferredUID(settings.inputDeviceUID(), settings.preferBuiltInMic());
    };
    s.openSoundSettings = [] {
        SystemPermissions::system().openSettings(
            QStringLiteral("x-apple.systempreferences:com.apple.Sound-Settings.extension?input"));
    };
    // Switching captions on already prepares the recogniser through the setting's own handler.
    s.prepareCaptions = {};
    s.tipOfTheDay = [](const QString& talkKey) { return Tips::today(talkKey); };
    s.usage = [] {
        UsageStats& usage = UsageStats::shared();
        const UsageStats::Totals today = usage.totals(1), week = usage.totals(7);
        return UsageFigures{today.words, week.words, HomeRules::weekMinutesSaved(usage), usage.streak()};
    };
    s.settingsIndex = [] { return SettingsIndex::entries(); };
    s.signInLink = [](const QString& link) { return Account::shared().handle(link); };
    s.confirmTheme = confirmThemeAlert;
    s.transcribeFile = [] { FileTranscription::pickAndTranscribe(); };
    // The desktop has no sharing picker to anchor at the tray icon: the text and link go to the
    // clipboard as one line.
    s.shareApp = [] {
        WeeklyRecap::share(Clipboards::system(), QUrl(WebService::site()),
                           WeeklyRecap::shareID(standardDefaults()));
    };
    s.togglePalette = [] { CommandPalette::shared().toggle(); };
    s.setPaletteSource = [](std::function<QList<PaletteCommand>()> source) {
        CommandPalette::shared().setCommands(std::move(source));
    };
    s.themesAddress = WebService::site().section(QStringLiteral("://"), 1) + QStringLiteral("/themes");
    return s;
}

void AppDelegate::startDeveloperRuns() {
    QPointer<AppDelegate> self(this);
    if (const std::optional<DeveloperArguments::FileRun> run = DeveloperArguments::fileRun(m_s.arguments)) {
        DeveloperArguments::FileRunHost host;
        host.schedule = m_s.schedule;
        host.load = m_s.loadAudio;
        host.processTake = [self](const Samples& samples, std::function<void()> done) {
            if (!self) return;
            const FocusContext context =
                FocusContext::capture(self->m_s.frontmost ? self->m_s.frontmost() : std::nullopt, true);
            self->m_s.dictation->processFile(samples, context, std::move(done));
        };
        host.focusedField = m_s.focusedField;
        // The user's clipboard and selection are theirs again before the process goes, with them.
        host.quit = [quit = m_s.quit] {
            TextInserter::shared().giveBackNow();
            if (quit) quit();
        };
        host.fail = [](const QString& why) {
            TextInserter::shared().giveBackNow();
            developerRunFailed(why);
        };
        DeveloperArguments::startFileRun(*run, std::move(host));
    }
    if (const std::optional<DeveloperArguments::PageRun> run = DeveloperArguments::pageRun(m_s.arguments)) {
        DeveloperArguments::PageRunHost host;
        host.schedule = m_s.schedule;
        host.showHome = [self](const QString& page) {
            if (const std::optional<HomePage> p = fromRaw<HomePage>(page); self && p)
                self->m_windows->showHome(*p);
        };
        host.setPage = [self](const QString& page) {
            if (const std::optional<HomePage> p = fromRaw<HomePage>(page); self && p)
                self->m_windows->home().setPage(*p);
        };
        host.homeWindow = [self]() -> QWidget* {
            return self ? self->m_windows->window(ShellWindows::Kind::home) : nullptr;
        };
        // The window picture is a by-product of a running app: it says why it is missing and the
        // app goes on.
        host.fail = [](const QString& why) { std::fprintf(stderr, "%s\n", qPrintable(why)); };
        DeveloperArguments::startPageRun(*run, std::move(host));
    }
}

} // namespace talvoren

/*
 * Runs the store edition's main window, its global hot key and the floating dictation panel the
 * key controls. Everything it needs from the rest of the app comes in through Services.
 * applicationDidFinishLaunching has to come first, because it creates the windows; until then
 * window() returns null and showWindow does nothing. The hot key and the delayed hiding of the
 * panel can fire after the delegate is gone, so their callbacks hold a QPointer and check it.
 */
#include "store/LiteAppDelegate.h"

#include "Version.h"
#include "settings/AppAppearance.h"
#include "home/HomeRouter.h"
#include "meetings/MeetingController.h"
#include "platform/AppNotifications.h"
#include "platform/Preferences.h"
#include "settings/AppAppearance.h"
#include "settings/AppSettings.h"
#include "settings/UsageCounter.h"
#include "shell/MeetingToggle.h"
#include "store/LiteDictation.h"
#include "store/LitePanel.h"
#include "store/LiteShortcut.h"
#include "web/Insights.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace talvoren {

LiteAppDelegate::Services LiteAppDelegate::Services::application() {
    Services s;
    s.settings = &AppSettings::shared();
    followSettings(*s.settings);
    UsageCounter::countShared([](const QString& name) { Insights::milestone(name); });
    // Released into a static and never deleted, so the raw pointer handed to Services stays valid
    // until the process ends.
    static Preferences* defaults = PreferencesDomains::standard().release();
    s.defaults = defaults;
    s.dictation = &LiteDictation::shared();
    s.meetings = new MeetingToggle(MeetingController::shared(), qApp);
    s.windows = ShellWindows::Factories::application();
    s.installShortcut = [] { return LiteShortcut::install(); };
    // With qApp as context, a pending action is dropped once the application object is destroyed.
    s.schedule = [](int ms, std::function<void()> action) {
        QTimer::singleShot(ms, qApp, std::move(action));
    };
    s.quit = [] { QCoreApplication::quit(); };
    return s;
}

LiteAppDelegate::LiteAppDelegate(Services services, QObject* parent)
    : QObject(parent), m_s(std::move(services)) {}

LiteAppDelegate::~LiteAppDelegate() {
    LiteShortcut::handler = nullptr;
    // The panel is created without a parent, so it is deleted here. The QPointer is null if it has
    // already gone.
    if (m_panel) delete m_panel.data();
}

void LiteAppDelegate::chooseUsableProvider(AppSettings& settings) {
    if (transcribesInCloud(settings.provider()) && !settings.canUseCloud())
        settings.setProvider(Provider::local);
}

void LiteAppDelegate::applicationDidFinishLaunching() {
    Edition::setAppStore(true);
    chooseUsableProvider(*m_s.settings);
    apply(m_s.settings->appAppearance());
    m_windows = std::make_unique<ShellWindows>(m_s.windows, *m_s.defaults);
    // Has to come before showWindow, which attaches the actions created here to the window.
    installMenu();
    connect(&AppNotifications::shared(), &AppNotifications::toggleMeeting, this,
            &LiteAppDelegate::toggleMeeting);
    QPointer<LiteAppDelegate> self(this);
    // Set before the shortcut is installed, so that the first press already finds a handler.
    LiteShortcut::handler = [self] {
        if (self) self->shortcutPressed();
    };
    if (m_s.installShortcut) m_s.installShortcut();
    showWindow();
}

void LiteAppDelegate::installMenu() {
    // Linux has no application-wide menu bar: the menu's commands live on the main window as its
    // key equivalents. Cut, copy, paste, undo and select-all are the text fields' own.
    auto add = [this](const QString& text, const QKeySequence& key, std::function<void()> run) {
        auto* action = new QAction(text, this);
        action->setShortcut(key);
        // A window shortcut works only through a widget that holds the action, so these keys do
        // nothing until showWindow has added them.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, std::move(run));
        m_menu << action;
    };
    add(QStringLiteral("About Talvoren"), {}, [this] {
        QMessageBox::about(window(), QStringLiteral("About Talvoren"),
                           QStringLiteral("Talvoren %1").arg(QStringLiteral(TALVOREN_VERSION)));
    });
    add(QStringLiteral("Hide Talvoren"), QKeySequence(Qt::CTRL | Qt::Key_H), [this] {
        if (QWidget* w = window()) w->hide();
    });
    add(QStringLiteral("Quit Talvoren"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] {
        if (m_s.quit) m_s.quit();
    });
    add(QStringLiteral("Close"), QKeySequence(Qt::CTRL | Qt::Key_W), [this] {
        if (QWidget* w = window()) w->close();
    });
    add(QStringLiteral("Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M), [this] {
        if (QWidget* w = window()) w->showMinimized();
    });
}

QWidget* LiteAppDelegate::window() const {
    return m_windows ? m_windows->window(ShellWindows::Kind::home) : nullptr;
}

void LiteAppDelegate::showWindow() {
    if (!m_windows) return;
    // Passing the current page back shows the window without moving the user elsewhere.
    m_windows->showHome(m_windows->home().page());
    if (QWidget* w = window())
        for (QAction* action : m_menu)
            if (!w->actions().contains(action)) w->addAction(action);
}

void LiteAppDelegate::reopen() {
    // Any visible window is enough, not just the main one.
    if (m_windows && m_windows->anyVisible()) return;
    showWindow();
}

void LiteAppDelegate::toggleMeeting() {
    if (!m_s.meetings) return;
    if (!m_s.meetings->isRecording())
        (void)m_s.meetings->start();            // this edition drops a refusal's sentence
    else if (!m_s.meetings->takeEventRequest()) // "Take notes" for an event never stops a recording
        m_s.meetings->stop();
}

// One key both starts and ends a take: while listening it finishes, while working it is ignored,
// and in any other phase it begins a new one.
void LiteAppDelegate::shortcutPressed() {
    LiteDictation& dictation = *m_s.dictation;
    switch (dictation.phase().kind) {
    case LiteDictation::PhaseCase::listening:
        dictation.finish();
        return;
    case LiteDictation::PhaseCase::working:
        return;
    default:
        break;
    }
    if (!m_panel) m_panel = new LitePanel(dictation);
    // A take from the hot key starts a new document, unlike the page's button.
    dictation.clear();
    QPointer<LiteAppDelegate> self(this);
    // Set before start so that it is in place whenever the take ends. The delegate is checked
    // twice, since it may vanish before the take finishes or during the 1600 ms that follow.
    // Without a scheduler the panel simply stays.
    dictation.onFinished = [self] {
        if (!self || !self->m_s.schedule) return;
        self->m_s.schedule(panelLingerMs, [self] {
            if (self && self->m_panel) self->m_panel->hide();
        });
    };
    m_panel->present();
    dictation.start();
}

} // namespace talvoren

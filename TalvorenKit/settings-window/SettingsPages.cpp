/*
 * Puts the settings pages together with the services of the running program, so that the page
 * classes receive their dependencies and need not look them up. homeTab() is the way in by name:
 * it picks a builder below or one segment of the Settings page, then gives the result to a parent.
 * The other builders return a page the caller owns. Objects that pages refer to but do not own,
 * such as the redo objects and the preferences, are created on first use and kept for later pages.
 */
#include "settings-window/SettingsPages.h"

#include "commitments/AnswerCard.h"
#include "knowledge/MCPServer.h"
#include "meetings/MeetingCalendar.h"
#include "meetings/VoiceBook.h"
#include "platform/AppNotifications.h"
#include "platform/Clipboard.h"
#include "platform/Preferences.h"
#include "platform/SystemPermissions.h"
#include "settings-window/AnswerRedoCard.h"
#include "settings-window/DictionaryTab.h"
#include "settings-window/HistoryTab.h"
#include "settings-window/SettingsRouter.h"
#include "settings-window/SettingsTabs.h"
#include "settings-window/SettingsTabsStack.h"
#include "settings-window/SnippetsTab.h"
#include "settings/AppSettings.h"
#include "settings/Keychain.h"
#include "web/FolderSync.h"
#include "web/ShareSync.h"

#include <QCoreApplication>

namespace talvoren::SettingsPages {

std::unique_ptr<QWidget> toneTab(ToneTab::RunningApps running) {
    return std::make_unique<ToneTab>(AppSettings::shared(), std::move(running));
}

// Harvesting is passed as a function, so names are gathered when the tab asks and not while it is
// being built.
std::unique_ptr<QWidget> dictionaryTab() {
    return std::make_unique<DictionaryTab>(AppSettings::shared(),
                                           [] { return NameBook::harvest(NameBook::Sources::system()); });
}

std::unique_ptr<QWidget> snippetsTab() {
    return std::make_unique<SnippetsTab>(AppSettings::shared());
}

// The tab's services hold on to redo, so it has to outlive the page. Pipeline settings are read at
// each call, so a redo works with the values of that moment.
std::unique_ptr<QWidget> historyTab(HistoryRedo& redo) {
    return std::make_unique<HistoryTab>(
        HistoryServices{HistoryStore::shared(),
                        Clipboards::system(),
                        redo,
                        [] { return Pipeline::Settings::from(AppSettings::shared()); },
                        {}});
}

// The values fill Services by position and must follow the order of its fields.
std::unique_ptr<QWidget> meetingsTab(McpClientConfig mcp, MeetingsTab::Calendar calendar) {
    return std::make_unique<MeetingsTab>(MeetingsTab::Services{
        AppSettings::shared(), VoiceStore::shared(), Keychain::systemStore(), Clipboards::system(),
        std::move(mcp), std::move(calendar),
        [] {
            SystemPermissions::system().openSettings(QStringLiteral(
                "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"));
        },
        QCoreApplication::applicationFilePath()});
}

std::unique_ptr<QWidget> advancedTab(std::function<QWidget*()> diagnostics,
                                     std::function<void()> openFeedback) {
    // Static because the tab is given a reference: the object must outlive each page, and later
    // pages share the same one.
    static std::unique_ptr<Preferences> preferences = PreferencesDomains::standard();
    return std::make_unique<AdvancedTab>(AdvancedTab::Services{AppSettings::shared(),
                                                               ShareSync::shared(),
                                                               FolderSync::shared(),
                                                               Clipboards::system(),
                                                               *preferences,
                                                               std::move(diagnostics),
                                                               std::move(openFeedback),
                                                               {},
                                                               {},
                                                               {}});
}

// The functions are matched by position. Those for connecting and disconnecting have the same
// shape, so the compiler would not notice if they were swapped.
McpClientConfig mcpClientConfig() {
    return {[](const QString& path) { return MCPServer::isConnected(path); },
            [](const QString& path) { MCPServer::connect(path); },
            [](const QString& path) { MCPServer::disconnect(path); },
            [](const QString& path) { return MCPServer::readProblem(path); }};
}

// Access is asked for anew at each call, so a change made while the page is open is seen. Any
// state other than full access counts as none.
MeetingsTab::Calendar calendar() {
    return {[] { return MeetingCalendar::shared().authorization() == CalendarAuthorization::fullAccess; },
            [] { MeetingCalendar::shared().connect(); }};
}

void openFeedback() {
    Q_EMIT AppNotifications::shared().openFeedback();
}

QList<RunningApplication> runningApps() {
    return Workspaces::system().runningApplications();
}

// Created on first use and shared from then on, so every caller works with the same card.
RedoCard& answerCard() {
    static AnswerRedoCard card(AnswerCard::shared());
    return card;
}

// The application object owns this as its parent and deletes it, so the first call needs that
// object to exist and the reference is good only during its lifetime.
HistoryRedo& historyRedo() {
    static HistoryRedo* redo = new HistoryRedo(answerCard(), qApp);
    return *redo;
}

// Names are compared exactly, letter case included. An unknown name returns null, which callers
// must expect.
QWidget* homeTab(const QString& name, SettingsRouter& router, QWidget* parent) {
    std::unique_ptr<QWidget> page;
    if (name == QLatin1String("history"))
        page = historyTab(historyRedo());
    else if (name == QLatin1String("tone"))
        page = toneTab(runningApps);
    else if (name == QLatin1String("dictionary"))
        page = dictionaryTab();
    else if (name == QLatin1String("snippets"))
        page = snippetsTab();
    else if (name == QLatin1String("settings"))
        page = std::make_unique<SettingsTabsStack>(SettingsContext::app(&router));
    else {
        // The position in this list is the segment number given to SettingsTabs::make, so the
        // order matters: "meetings" is 1. A name that is not listed, such as "appearance", gives
        // -1.
        static const QStringList segments{QStringLiteral("general"), QStringLiteral("meetings"),
                                          QStringLiteral("advanced")};
        const int segment = int(segments.indexOf(name));
        if (segment < 0) return nullptr;
        page.reset(SettingsTabs::make(segment, SettingsContext::app(&router)));
        // A section asked for through the router comes into view, as on the Settings page.
        SettingsTabs::scrollToSection(page.get(), router.query());
    }
    // The parent is set before the pointer is released, so the page passes straight from one owner
    // to the next. With a null parent the caller owns it.
    page->setParent(parent);
    return page.release();
}

} // namespace talvoren::SettingsPages

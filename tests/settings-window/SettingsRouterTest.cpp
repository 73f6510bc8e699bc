/*
 * Follows a request for a settings tab from page name to visible widget. The router turns page
 * names into tabs and signals each setTab call; a SettingsTabsStack built on the same context
 * listens, picks the segment and shows the tab's widget. The remaining tests build tabs and rows
 * directly by name and check which types come back. Settings, router and context are created
 * before the stack or tab that uses them, so they outlive it.
 */
#include "settings-window/SettingsRouter.h"

#include "settings-window/AdvancedTab.h"
#include "settings-window/GeneralTab.h"
#include "settings-window/HistoryTab.h"
#include "settings-window/MeetingsTab.h"
#include "settings-window/ModelRows.h"
#include "settings-window/SettingsFixture.h"
#include "settings-window/SettingsPages.h"
#include "settings-window/SettingsTabsStack.h"
#include "settings-window/SpokenLanguagesRow.h"
#include "settings-window/ToneTab.h"
#include "shell/DeveloperArguments.h"
#include "support/WaitFor.h"
#include "ui/SettingsKit.h"

#include <QLabel>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::SettingsFixture;

TEST(SettingsRouterTest, EachTabLivesOnItsPage) {
    // General and advanced share the page "settings", so the mapping cannot be reversed one to
    // one. Going back from "settings" gives general, and advanced can only be reached by naming
    // the tab.
    const std::pair<SettingsTab, const char*> table[] = {
        {SettingsTab::general, "settings"},  {SettingsTab::appearance, "appearance"},
        {SettingsTab::tone, "style"},        {SettingsTab::dictionary, "dictionary"},
        {SettingsTab::snippets, "snippets"}, {SettingsTab::history, "history"},
        {SettingsTab::meetings, "meetings"}, {SettingsTab::advanced, "settings"},
    };
    for (const auto& [tab, page] : table)
        EXPECT_EQ(SettingsRouter::page(tab), page) << page;
    EXPECT_EQ(SettingsRouter::tabForPage("settings"), SettingsTab::general);
    EXPECT_EQ(SettingsRouter::tabForPage("style"), SettingsTab::tone);
    EXPECT_EQ(SettingsRouter::tabForPage("meetings"), SettingsTab::meetings);
    // Pages that hold no settings tab give an empty optional instead of a default, so a caller can
    // leave the router alone for them.
    EXPECT_EQ(SettingsRouter::tabForPage("home"), std::nullopt);
    EXPECT_EQ(SettingsRouter::tabForPage("stats"), std::nullopt);
}

TEST(SettingsRouterTest, EveryRequestIsPublishedAlsoForTheSameTab) {
    SettingsRouter router;
    testing::SignalCount changes(&router, &SettingsRouter::tabChanged);
    EXPECT_EQ(router.tab(), SettingsTab::general);
    EXPECT_EQ(router.query(), "");
    router.setTab(SettingsTab::history);
    router.setTab(SettingsTab::history);
    // Two equal requests must count as two. A setter that returned early on an unchanged value
    // would give 1 here.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(router.tab(), SettingsTab::history);
}

TEST(SettingsRouterTest, ThePageOffersAdvancedOnlyWhileItIsSwitchedOnAndFollowsTheRouter) {
    SettingsFixture f;
    // Switched off before the stack is built, so its first list of segments already lacks
    // Advanced.
    f.settings->setShowAdvanced(false);
    SettingsRouter router;
    SettingsContext context;
    context.general = f.services();
    context.router = &router;
    SettingsTabsStack stack(context);
    EXPECT_EQ(stack.picker()->segments(), (QStringList{"General", "Meetings"}));
    EXPECT_NE(qobject_cast<GeneralTab*>(stack.currentTab()), nullptr);

    router.setTab(SettingsTab::advanced); // not offered: the page stays where it is
    EXPECT_EQ(stack.segment(), 0);
    f.settings->setShowAdvanced(true);
    EXPECT_EQ(stack.picker()->segments(), (QStringList{"General", "Meetings", "Advanced"}));
    // The same request as the refused one. It can take effect now because the segment exists and
    // the router signals repeated requests too.
    router.setTab(SettingsTab::advanced);
    EXPECT_EQ(stack.segment(), 2);
    EXPECT_EQ(stack.currentTab()->objectName(), "AdvancedTab");
    // Removing the segment that is selected must not leave index 2 pointing past a two-entry list,
    // so the selection falls back to 0.
    f.settings->setShowAdvanced(false);
    EXPECT_EQ(stack.segment(), 0);

    // The General tab is built anew each time its segment is chosen.
    stack.picker()->button(1)->click();
    EXPECT_EQ(stack.currentTab()->objectName(), "MeetingsTab");
    stack.picker()->button(0)->click();
    auto* general = qobject_cast<GeneralTab*>(stack.currentTab());
    ASSERT_NE(general, nullptr);
    // Idle and "Checking…" are the state of a newly built tab, with no result carried over from
    // the one shown before.
    EXPECT_EQ(general->keyStatus(), KeyStatus::idle());
    EXPECT_EQ(general->localStatus(), "Checking…");
}

TEST(SettingsRouterTest, ASectionRequestBringsItIntoView) {
    SettingsFixture f;
    SettingsRouter router;
    SettingsContext context;
    context.general = f.services();
    context.router = &router;
    SettingsTabsStack stack(context);
    stack.resize(700, 500);
    // Lets show() run the layout without putting a window on the screen. The section's position
    // and the scroll bar's range below depend on that layout.
    stack.setAttribute(Qt::WA_DontShowOnScreen);
    stack.show();
    auto* general = qobject_cast<GeneralTab*>(stack.currentTab());
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->form()->verticalScrollBar()->value(), 0);
    router.open(SettingsTab::general, "Permissions");
    const int target = general->form()->section("Permissions")->y();
    // The scroll may come after open() returns, so the value is polled. It must be above 0, or an
    // unscrolled form could pass, and it is capped at the maximum: with a section at 900 and a
    // maximum of 700 the bar stops at 700.
    EXPECT_TRUE(testing::waitFor([&] {
        return general->form()->verticalScrollBar()->value() > 0 &&
               general->form()->verticalScrollBar()->value() ==
                   std::min(target, general->form()->verticalScrollBar()->maximum());
    }));
}

// "--open-page settings" reaches the router the way the shell's page run hands it over.
TEST(SettingsRouterTest, OpenPageNamesTheSettingsPage) {
    SettingsFixture f;
    SettingsRouter router;
    // General is the router's starting tab, so the test moves away from it first; otherwise the
    // final check would pass without any request.
    router.setTab(SettingsTab::history);
    const auto run = DeveloperArguments::pageRun({"talvoren", "--open-page", "settings"});
    ASSERT_TRUE(run);
    QStringList shownPages;
    DeveloperArguments::PageRunHost host;
    // Runs the action at once and ignores the delay, so the scheduled steps are finished when
    // startPageRun returns.
    host.schedule = [](int, std::function<void()> action) { action(); };
    host.showHome = [&](const QString& page) {
        if (const auto tab = SettingsRouter::tabForPage(page)) router.setTab(*tab);
        shownPages << page;
    };
    // A copy of the same callable, with the same captured references. Whichever of the two the run
    // calls, the page is recorded, and the single entry expected below shows that only one call
    // was made.
    host.setPage = host.showHome;
    host.homeWindow = [] { return nullptr; };
    DeveloperArguments::startPageRun(*run, host);
    EXPECT_EQ(shownPages, QStringList{"settings"});
    EXPECT_EQ(router.tab(), SettingsTab::general);
    SettingsContext context;
    context.general = f.services();
    context.router = &router;
    SettingsTabsStack stack(context);
    EXPECT_NE(qobject_cast<GeneralTab*>(stack.currentTab()), nullptr);
}

// Counts descendants at any depth but not the root itself. The dynamic_cast also finds row classes
// that lack Qt's own type information, which findChildren<T*> would need.
template <class T> int countOf(const QWidget& root) {
    int count = 0;
    for (QWidget* w : root.findChildren<QWidget*>())
        if (dynamic_cast<T*>(w)) ++count;
    return count;
}

TEST(SettingsTabsTest, TheGeneralTabHoldsTheModelAndLanguageRowsAndOtherTabsComeFromTheirMakers) {
    SettingsFixture f;
    auto services = f.services();
    // The tab asks for its rows by name through this function, so the rows counted below come from
    // generalRow.
    services.row = [&](const QString& name) { return SettingsTabs::generalRow(name, *f.settings); };
    GeneralTab tab(services);
    EXPECT_EQ(countOf<IndicRow>(tab), 1);
    EXPECT_EQ(countOf<WhisperRow>(tab), 1);
    EXPECT_EQ(countOf<SpokenLanguagesRow>(tab), 1);
    // A name without a row gives nullptr, not a blank widget.
    EXPECT_EQ(SettingsTabs::generalRow("AppleRow", *f.settings), nullptr);

    SettingsContext context;
    context.general = f.services();
    int made = 0;
    context.meetings = [&]() -> QWidget* {
        ++made;
        return new QLabel("meetings");
    };
    // The widget is made without a parent, so the test has to own it.
    std::unique_ptr<QWidget> meetings(SettingsTabs::make(SettingsTabs::meetings, context));
    EXPECT_EQ(made, 1);
    EXPECT_NE(qobject_cast<QLabel*>(meetings.get()), nullptr);
    // Without a maker the segment still shows, as an empty page.
    std::unique_ptr<QWidget> advanced(SettingsTabs::make(SettingsTabs::advanced, context));
    EXPECT_EQ(advanced->objectName(), "AdvancedTab");
}

// The home window's settings pages over the application's own objects, in this test's HOME.
TEST(SettingsTabsTest, TheHomeWindowGetsEveryPageItAsksForByName) {
    SettingsRouter router;
    QWidget parent;
    const auto page = [&](const QString& name) { return SettingsPages::homeTab(name, router, &parent); };
    EXPECT_NE(dynamic_cast<ToneTab*>(page("tone")), nullptr);
    EXPECT_NE(dynamic_cast<HistoryTab*>(page("history")), nullptr);
    ASSERT_NE(page("dictionary"), nullptr);
    ASSERT_NE(page("snippets"), nullptr);
    // The home window draws the segment picker itself: the tabs come alone.
    QWidget* general = page("general");
    EXPECT_NE(qobject_cast<GeneralTab*>(general), nullptr);
    EXPECT_EQ(countOf<IndicRow>(*general), 1);
    EXPECT_NE(dynamic_cast<MeetingsTab*>(page("meetings")), nullptr);
    EXPECT_NE(dynamic_cast<AdvancedTab*>(page("advanced")), nullptr);
    // Looks below the parent passed to each homeTab call: a tab wrapped in a stack would bring a
    // second picker with it.
    EXPECT_EQ(parent.findChildren<SettingsTabsStack*>().size(), 0);
    // The router knows "appearance" as a page name, yet homeTab has no widget for it. A caller has
    // to expect null even for names the router accepts.
    EXPECT_EQ(page("appearance"), nullptr);
    EXPECT_EQ(page("home"), nullptr);
}

} // namespace
} // namespace talvoren

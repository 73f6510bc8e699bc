#include "settings-window/SettingsRouter.h"

#include "settings-window/GeneralTab.h"
#include "settings-window/SettingsFixture.h"
#include "settings-window/SettingsKit.h"
#include "settings-window/SettingsTabsStack.h"
#include "shell/DeveloperArguments.h"
#include "support/WaitFor.h"

#include <QScrollBar>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::SettingsFixture;

TEST(SettingsRouterTest, EachTabLivesOnItsPage) {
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
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(router.tab(), SettingsTab::history);
}

TEST(SettingsRouterTest, ThePageOffersAdvancedOnlyWhileItIsSwitchedOnAndFollowsTheRouter) {
    SettingsFixture f;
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
    router.setTab(SettingsTab::advanced);
    EXPECT_EQ(stack.segment(), 2);
    EXPECT_EQ(stack.currentTab()->objectName(), "AdvancedTab");
    f.settings->setShowAdvanced(false);
    EXPECT_EQ(stack.segment(), 0);

    // The General tab is built anew each time its segment is chosen.
    stack.picker()->button(1)->click();
    EXPECT_EQ(stack.currentTab()->objectName(), "MeetingsTab");
    stack.picker()->button(0)->click();
    auto* general = qobject_cast<GeneralTab*>(stack.currentTab());
    ASSERT_NE(general, nullptr);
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
    stack.setAttribute(Qt::WA_DontShowOnScreen);
    stack.show();
    auto* general = qobject_cast<GeneralTab*>(stack.currentTab());
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->form()->verticalScrollBar()->value(), 0);
    router.open(SettingsTab::general, "Permissions");
    const int target = general->form()->section("Permissions")->y();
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
    router.setTab(SettingsTab::history);
    const auto run = DeveloperArguments::pageRun({"talvoren", "--open-page", "settings"});
    ASSERT_TRUE(run);
    QStringList shownPages;
    DeveloperArguments::PageRunHost host;
    host.schedule = [](int, std::function<void()> action) { action(); };
    host.showHome = [&](const QString& page) {
        if (const auto tab = SettingsRouter::tabForPage(page)) router.setTab(*tab);
        shownPages << page;
    };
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

} // namespace
} // namespace talvoren

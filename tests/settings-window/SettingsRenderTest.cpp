#include "settings-window/GeneralTab.h"

#include "settings-window/AccountSection.h"
#include "settings-window/DiagnosticsSummary.h"
#include "settings-window/SettingsFixture.h"
#include "settings-window/SettingsTabs.h"
#include "settings-window/SettingsTabsStack.h"
#include "settings-window/ShareSyncRow.h"
#include "settings/Keychain.h"
#include "shell/ViewRender.h"
#include "support/AskingSecretStore.h"
#include "support/FakeSyncService.h"
#include "support/MemoryClipboard.h"
#include "support/RecordingFileManager.h"
#include "support/WaitFor.h"
#include "ui/SettingsKit.h"
#include "web/Account.h"
#include "web/ShareSync.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <functional>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::SettingsFixture;

// An account that is never asked anything while rendering.
struct RenderAccount {
    testing::MemoryPreferences prefs;
    testing::MemorySecretStore secrets;
    std::unique_ptr<HttpClient> http = HttpClients::create();
    std::unique_ptr<Account> account;

    explicit RenderAccount(const QString& email = {}) {
        if (!email.isEmpty()) prefs.setValue("accountEmail", email);
        account = std::make_unique<Account>(prefs, secrets, *http, "http://127.0.0.1:9", Account::Hooks{});
    }
};

// The whole form at the settings page's width, not just what its scroll area shows.
std::unique_ptr<QWidget> wholeTab(SettingsFixture& f, Account* account = nullptr) {
    auto services = f.services();
    services.account = account;
    // With the rows the app's tab takes from the rest of the window.
    services.row = [&f](const QString& name) { return SettingsTabs::generalRow(name, *f.settings); };
    auto tab = std::make_unique<GeneralTab>(services);
    tab->reloadDevices();
    tab->setAttribute(Qt::WA_DontShowOnScreen);
    // Laid out with room to spare first, then cut to the end of the last section.
    tab->setFixedSize(680, 6000);
    tab->show();
    tab->form()->widget()->layout()->activate();
    tab->setFixedSize(680, tab->form()->section("Permissions")->geometry().bottom() + 24);
    return tab;
}

// The rows stacked as the settings form lays them out: the width first, then the height the
// wrapped texts need.
std::unique_ptr<QWidget> formPage(int width, std::initializer_list<QWidget*> rows) {
    auto page = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(page.get());
    for (QWidget* row : rows)
        column->addWidget(row);
    page->setFixedWidth(width);
    page->layout()->activate();
    page->setFixedHeight(page->layout()->totalHeightForWidth(width));
    return page;
}

struct SettingsRenderTest : ::testing::Test {
    void SetUp() override { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }
};

TEST_F(SettingsRenderTest, GeneralTabForANewCloudUser) {
    SettingsFixture f;
    f.settings->setProvider(Provider::groq);
    f.settings->setHotkey(HotkeyKey::fn);
    f.devices = {{1, "builtin", "Built-in Microphone"}, {2, "mon", "Monitor of Speakers"}};
    f.loopbacks = {"mon"};
    f.automatic = QStringLiteral("Built-in Microphone");
    f.settings->setBlockedApps({"org.mozilla.firefox", "com.example.Gone"});
    RenderAccount account;
    const auto [light, dark] = testing::renderLightAndDark(
        "settings-general-cloud", [&] { return wholeTab(f, account.account.get()); });
    EXPECT_EQ(light.deviceIndependentSize().width(), 680);
    EXPECT_GT(light.deviceIndependentSize().height(), 1500);
    EXPECT_GT(testing::averageLightness(light), testing::averageLightness(dark) + 60);
}

TEST_F(SettingsRenderTest, GeneralTabPrivateWithAdvancedRows) {
    SettingsFixture f;
    f.settings->setProvider(Provider::local);
    f.settings->setCleanupMode(CleanupMode::rules);
    f.settings->setShowAdvanced(true);
    f.settings->setShowCaptions(true);
    f.settings->setTalkCombo(KeyCombo{38, KeyCombo::control | KeyCombo::option, "J"});
    f.settings->setTalkMode(TalkMode::toggle);
    f.localStatus = [](const QString&) { return QStringLiteral("Model not downloaded yet"); };
    RenderAccount account("ada@example.com");
    testing::renderLightAndDark("settings-general-private", [&] {
        auto tab = wholeTab(f, account.account.get());
        testing::settle();
        return tab;
    });
}

TEST_F(SettingsRenderTest, SettingsPageSegmentsAndSmallViews) {
    SettingsFixture f;
    f.settings->setShowAdvanced(true);
    testing::renderLightAndDark("settings-stack", [&] {
        SettingsContext context;
        context.general = f.services();
        auto stack = std::make_unique<SettingsTabsStack>(context);
        stack->setFixedSize(720, 640);
        return stack;
    });
    QTemporaryDir logs;
    testing::RecordingFileManager files;
    testing::renderLightAndDark("settings-diagnostics", [&] {
        auto view = std::make_unique<DiagnosticsSummary>(logs.path(), files);
        view->setFixedWidth(560);
        return view;
    });
}

TEST_F(SettingsRenderTest, WithoutAKeyringTheAccountAndTheCodeSayTheyLastUntilQuitting) {
    testing::FakeSyncService service;
    for (const int width : {680, 440}) {
        SettingsFixture f;
        f.secrets.available = false;
        RenderAccount account(QStringLiteral("ada@example.com"));
        account.secrets.available = false;
        ShareSync sync(*f.settings, f.secrets, *account.http, service.url());
        testing::SignalCount ended(&sync, &ShareSync::roundEnded);
        ASSERT_EQ(sync.turnOn(std::nullopt), std::nullopt);
        ASSERT_TRUE(testing::waitFor([&] { return ended.count() > 0; }));
        testing::MemoryClipboard clipboard;
        const auto make = [&] {
            return formPage(width, {new AccountSection(*account.account), new ShareSyncRow(sync, clipboard)});
        };
        const auto [light, dark] =
            testing::renderLightAndDark(QStringLiteral("settings-no-keyring-%1").arg(width), make);
        EXPECT_GT(testing::averageLightness(light), testing::averageLightness(dark) + 60);

        const std::unique_ptr<QWidget> page = make();
        page->setAttribute(Qt::WA_DontShowOnScreen);
        page->show();
        QCoreApplication::processEvents();
        for (const char* name : {"sessionNotKept", "codeNotKept"}) {
            auto* note = page->findChild<QLabel*>(name);
            ASSERT_NE(note, nullptr) << name;
            EXPECT_TRUE(note->isVisible()) << name << " at " << width;
            // Wrapped, the whole sentence fits the height it was given.
            EXPECT_LE(note->heightForWidth(note->width()), note->height()) << name << " at " << width;
        }
    }
}

// The sync row's off page at the page's widths, light and dark: its note `name` shows, wrapped
// whole within the height it was given; `check` looks at the page besides.
void offPageNoteShowsWhole(ShareSync& sync, const QString& picture, const char* name,
                           const std::function<void(QWidget& page, QLabel& note)>& check) {
    testing::MemoryClipboard clipboard;
    for (const int width : {680, 440}) {
        SCOPED_TRACE(width);
        const auto make = [&] { return formPage(width, {new ShareSyncRow(sync, clipboard)}); };
        const auto [light, dark] =
            testing::renderLightAndDark(QStringLiteral("%1-%2").arg(picture).arg(width), make);
        EXPECT_GT(testing::averageLightness(light), testing::averageLightness(dark) + 60);
        const auto page = make();
        page->setAttribute(Qt::WA_DontShowOnScreen);
        page->show();
        QCoreApplication::processEvents();
        auto* note = page->findChild<QLabel*>(name);
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->isVisible());
        EXPECT_LE(note->heightForWidth(note->width()), note->height());
        check(*page, *note);
    }
}

// A deletion of the synced copy that the service refused shows on the off page, wrapped whole,
// in the error colour of either theme.
TEST_F(SettingsRenderTest, AnUnfinishedDeletionOfTheSyncedCopyShowsWhenOff) {
    testing::FakeSyncService service;
    service.failWith("DELETE", testing::FakeHttpServer::Response::text("down", 503));
    SettingsFixture f;
    RenderAccount account(QStringLiteral("ada@example.com"));
    ShareSync sync(*f.settings, f.secrets, *account.http, service.url());
    testing::SignalCount ended(&sync, &ShareSync::roundEnded);
    ASSERT_EQ(sync.turnOn(std::nullopt), std::nullopt);
    ASSERT_TRUE(testing::waitFor([&] { return ended.count() > 0; }));
    sync.turnOffAndErase();
    ASSERT_TRUE(testing::waitFor([&] { return !sync.erasing(); }));
    offPageNoteShowsWhole(
        sync, QStringLiteral("settings-sync-erase-pending"), "eraseNote", [](QWidget&, QLabel& note) {
            EXPECT_TRUE(note.text().startsWith(QStringLiteral("Couldn't delete the synced copy yet")));
        });
}

// A stored code the locked keyring would not give: the off page says it couldn't be read, in the
// error colour, wrapped whole, with Try again beside it, at the page's widths and in both themes.
TEST_F(SettingsRenderTest, ACodeTheKeyringWouldNotGiveShowsOnTheOffPage) {
    testing::FakeSyncService service;
    SettingsFixture f;
    testing::AskingSecretStore secrets;
    secrets.inner.write(Keychain::service, "sync-code", "R5TWH8NB3ZPYK6VM");
    secrets.locked = true;
    RenderAccount account;
    ShareSync sync(*f.settings, secrets, *account.http, service.url());
    ASSERT_TRUE(secrets.waitForPrompt());
    secrets.answer(SecretStore::WriteResult::dismissed);
    ASSERT_TRUE(testing::waitFor([&] { return !sync.codeReading(); }));
    offPageNoteShowsWhole(
        sync, QStringLiteral("settings-sync-code-unread"), "readNote",
        [](QWidget& page, QLabel&) { EXPECT_TRUE(page.findChild<QWidget*>("readAgain")->isVisible()); });
}

} // namespace
} // namespace talvoren

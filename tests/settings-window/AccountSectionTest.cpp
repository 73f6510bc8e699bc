/*
 * Drives the account section of the settings window through its buttons and labels, with an
 * Account built on in-memory preferences and secrets and a fake server. Each test first puts the
 * stored state in place, then calls make() and builds the section over the result. Pages meant for
 * the browser are collected in a list, which the sign-in test checks.
 */
#include "settings-window/AccountSection.h"

#include "settings-window/SettingsFixture.h"
#include "support/FakeHttpServer.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "web/Account.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::buttonTitled;
using testing::shown;

struct AccountSectionTest : ::testing::Test {
    testing::FakeHttpServer server;
    std::unique_ptr<HttpClient> http = HttpClients::create();
    testing::MemoryPreferences prefs;
    testing::MemorySecretStore secrets;
    QList<QUrl> opened;
    // Declared last so that it is destroyed first, before the preferences, secrets and HTTP client
    // it was built with.
    std::unique_ptr<Account> account;

    void make() {
        Account::Hooks hooks;
        hooks.openURL = [this](const QUrl& url) { opened << url; };
        hooks.activate = [] {};
        // A fixed date keeps the tests independent of the day they run.
        hooks.today = [] { return QDate(2026, 12, 16); };
        account = std::make_unique<Account>(prefs, secrets, *http, server.url(), hooks);
    }
};

TEST_F(AccountSectionTest, SignInShowsTheMessageAndKeepsTheOffer) {
    make();
    AccountSection section(*account);
    auto* signIn = buttonTitled(&section, "Sign In…");
    ASSERT_NE(signIn, nullptr);
    EXPECT_TRUE(shown(signIn, &section));
    EXPECT_FALSE(shown(section.findChild<QLabel*>("accountMessage"), &section));
    signIn->click();
    EXPECT_EQ(section.findChild<QLabel*>("accountMessage")->text(), "Finish signing in in your browser.");
    EXPECT_TRUE(shown(section.findChild<QLabel*>("accountMessage"), &section));
    EXPECT_TRUE(shown(signIn, &section));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), "/signin");
    // The button stays usable after the first click, for a user who closed the browser page: a
    // second click opens the page again.
    signIn->click();
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(AccountSectionTest, SignedInShowsTheAddressAndSignOutReturnsAtOnce) {
    // The address and session token are stored before make(), so the account comes up already
    // signed in.
    prefs.setValue("accountEmail", "ada@example.com");
    secrets.write("com.talvoren.app", "account-session", "token");
    make();
    AccountSection section(*account);
    auto* email = section.findChild<QLabel*>("accountEmail");
    EXPECT_TRUE(shown(email, &section));
    EXPECT_EQ(email->text(), "ada@example.com");
    EXPECT_TRUE(email->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(shown(buttonTitled(&section, "Sign In…"), &section));
    buttonTitled(&section, "Sign Out")->click();
    // Checked straight after the click, without waiting, so signing out must update the section
    // and remove the stored address within the click itself.
    EXPECT_FALSE(shown(email, &section));
    EXPECT_TRUE(shown(buttonTitled(&section, "Sign In…"), &section));
    EXPECT_FALSE(shown(section.findChild<QLabel*>("accountMessage"), &section));
    EXPECT_FALSE(prefs.contains("accountEmail"));
}

TEST_F(AccountSectionTest, SaysWhenTheSessionLastsOnlyUntilTalvorenQuits) {
    // The note needs both conditions: signed in and no keyring. With no keyring but nobody signed
    // in, it stays hidden.
    const struct {
        bool keyring;
        bool signedIn;
        bool notes;
    } cases[] = {{true, true, false}, {false, true, true}, {false, false, false}};
    for (const auto& c : cases) {
        // The preferences outlive each round; without this the third case would inherit the
        // address set by the second and count as signed in.
        prefs.remove("accountEmail");
        secrets.available = c.keyring;
        if (c.signedIn) prefs.setValue("accountEmail", "ada@example.com");
        // Replaces the previous round's account, which is possible here because the section that
        // referred to it ended with that round.
        make();
        AccountSection section(*account);
        EXPECT_EQ(shown(section.findChild<QLabel*>("sessionNotKept"), &section), c.notes)
            << "keyring " << c.keyring << ", signed in " << c.signedIn;
    }
}

} // namespace
} // namespace talvoren

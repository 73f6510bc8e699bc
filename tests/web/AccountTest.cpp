/*
 * Checks the account from reading a token out of a link to sign-in, the daily check and sign-out,
 * against a fake HTTP server, in-memory preferences and an in-memory secret store. The fixture
 * builds an Account over those stores, plays the browser's callback into it, and the tests look at
 * what reached the server, the stores and the message. Stores are seeded before the Account is
 * built, and refreshEnded is counted from before the call that leads to it. The date comes from
 * the fixture, so a day passes when a test moves it.
 */
#include "web/Account.h"
#include "settings/Keychain.h"
#include "support/AskingSecretStore.h"
#include "support/FakeHttpServer.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using Response = FakeHttpServer::Response;

// Exactly 43 characters: 26 small letters, 10 capitals, 4 digits, then _, - and x. It holds _ and
// -, which a token may carry; the table below puts + or / in the last place and expects a refusal.
const QString token43 = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123_-x");

TEST(AccountToken, OnlyAWellFormedFirstTokenOfAnAuthURLCounts) {
    // The rows that cut a character off or add one stand for 42 and 44 characters, which is true
    // only while this length holds.
    ASSERT_EQ(token43.size(), 43);
    const struct {
        QString url;
        bool found;
    } cases[] = {
        {"talvoren://auth?token=" + token43, true},
        {"talvoren://auth?token=" + token43.left(42), false},
        {"talvoren://auth?token=" + token43 + "A", false},
        {"talvoren://auth?token=" + token43.left(42) + "+", false},
        {"talvoren://auth?token=" + token43.left(42) + "/", false},
        {"talvoren://theme?token=" + token43, false},
        {"https://auth?token=" + token43, false},
        {"talvoren://auth?token=bad&token=" + token43, false},
        {"talvoren://auth?other=1", false},
        {"talvoren://auth", false},
        // Scheme and host as written, in lower case.
        {"TALVOREN://auth?token=" + token43, false},
        {"talvoren://AUTH?token=" + token43, false},
        {"Talvoren://Auth?token=" + token43, false},
        {"talvoren://auth/?token=" + token43, true},
        {"talvoren://auth:1?token=" + token43, true},
        {"talvoren://auth.example?token=" + token43, false},
        {"talvoren://x@auth?token=" + token43, true},
        {"talvoren://auth@x?token=" + token43, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Account::token(c.url).has_value(), c.found) << c.url.toStdString();
    // A later token does not spoil a good first one, the mirror of the row where a bad first token
    // hides a good second.
    EXPECT_EQ(Account::token("talvoren://auth?token=" + token43 + "&token=x"), token43);
}

class AccountTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    std::unique_ptr<HttpClient> http = HttpClients::create();
    testing::MemoryPreferences prefs;
    testing::MemorySecretStore secrets;
    QList<QUrl> opened;
    int activations = 0;
    // A fixed day, so the stored ping date can be compared as text. The hook reads this member at
    // each call, so changing it moves the Account's clock without rebuilding it.
    QDate today{2026, 12, 16};
    // Declared last, so it is destroyed before the server, client and stores it was built with.
    std::unique_ptr<Account> account;

    // Builds an Account over whatever the stores hold now, so seed them first. A second call acts
    // as a new launch: the next Account starts from what the previous one left in the stores.
    void make() {
        Account::Hooks hooks;
        hooks.openURL = [this](const QUrl& url) { opened << url; };
        hooks.activate = [this] { ++activations; };
        hooks.today = [this] { return today; };
        account = std::make_unique<Account>(prefs, secrets, *http, server.url(), hooks);
    }
    // Reads the stored session from the secret store, not from the Account, so it shows what would
    // outlast this run. The cast is there because the helper is const.
    QString session() const {
        return Keychain::get(const_cast<testing::MemorySecretStore&>(secrets), "account-session");
    }
    // Runs one check and waits for its end. The counter exists before the call, so an end
    // signalled during refresh itself is counted too; false means the wait ran out.
    bool refresh(bool force) {
        testing::SignalCount ended(account.get(), &Account::refreshEnded);
        account->refresh(force);
        return testing::waitFor([&] { return ended.count() > 0; });
    }
    // Signs in through the browser: the callback carries the state the app made.
    QString callback(const QString& token, const QString& schemeAndHost = "talvoren://auth") {
        // Each call starts a sign-in of its own and appends to opened, so the last URL holds the
        // state the Account now expects.
        account->signIn();
        const QString state = QUrlQuery(opened.last()).queryItemValue("state");
        return schemeAndHost + "?token=" + token + "&state=" + state;
    }
};

TEST_F(AccountTest, ASignInCallbackIsCheckedAndConfirmed) {
    server.reply("GET", "/api/session",
                 Response::json(QJsonObject{{"user", QJsonObject{{"email", "a@b.co"}}}}));
    make();
    const QString url = callback(token43);
    EXPECT_EQ(account->message(), QStringLiteral("Finish signing in in your browser."));
    // Stops the test here if no page was opened, since the next lines index the first one.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/signin"));
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue("app"), QStringLiteral("mac"));
    EXPECT_GE(QUrlQuery(opened[0]).queryItemValue("state").size(), 40);

    testing::SignalCount ended(account.get(), &Account::refreshEnded);
    EXPECT_TRUE(account->handle(url));
    // The token is stored by the time handle returns, before the service has confirmed it.
    EXPECT_EQ(session(), token43);
    ASSERT_TRUE(testing::waitFor([&] { return ended.count() > 0; }));
    EXPECT_EQ(account->email(), QStringLiteral("a@b.co"));
    EXPECT_EQ(prefs.stringValue("accountEmail"), QStringLiteral("a@b.co"));
    EXPECT_EQ(prefs.stringValue("accountPinged"), QStringLiteral("2026-12-16"));
    EXPECT_EQ(account->message(), QStringLiteral("Signed in as a@b.co."));
    EXPECT_EQ(activations, 1);
    EXPECT_FALSE(account->busy());
    const auto request = server.request(0);
    EXPECT_EQ(request.target, QStringLiteral("/api/session?source=mac"));
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token43.toUtf8());

    // The launch check runs once a day and says nothing.
    EXPECT_TRUE(refresh(false));
    // Still one request: the confirmed sign-in already recorded 2026-12-16 as the day's check. The
    // refresh ends all the same, which is what the helper waits for.
    EXPECT_EQ(server.requestCount(), 1);
    today = today.addDays(1);
    account->signIn(); // a message of its own, to see the launch check leaves it
    EXPECT_TRUE(refresh(false));
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(account->message(), QStringLiteral("Finish signing in in your browser."));
}

TEST_F(AccountTest, ACallbackWithoutTheAppsStateIsNotStored) {
    make();
    // Made before the forged links are tried, so the Account is waiting for a state while they
    // arrive. That it still works afterwards shows that a wrong state does not use up the right
    // one.
    const QString good = callback(token43);
    const QStringList forged{"talvoren://auth?token=" + token43,
                             "talvoren://auth?token=" + token43 + "&state=guess",
                             "talvoren://auth?token=" + token43 + "&state="};
    for (const QString& url : forged) {
        // True means the link was an auth link and has been dealt with, not that it was accepted;
        // the theme link below gives false.
        EXPECT_TRUE(account->handle(url)) << url.toStdString();
        EXPECT_EQ(session(), QString());
    }
    EXPECT_FALSE(account->handle("talvoren://theme?x=1"));
    EXPECT_TRUE(account->handle("talvoren://auth?token=short"));
    // The state serves one sign-in only.
    EXPECT_TRUE(account->handle(good));
    EXPECT_EQ(session(), token43);
    // The app's own write goes first, off the main thread.
    Keychain::finishWrites();
    Keychain::set(secrets, QString(), "account-session");
    // The same link again, after the session was cleared: still recognised, but its state is spent
    // and nothing is stored.
    EXPECT_TRUE(account->handle(good));
    EXPECT_EQ(session(), QString());
    // In capitals, even with the app's state, it stores nothing.
    for (const char* schemeAndHost : {"TALVOREN://AUTH", "talvoren://Auth"}) {
        // Each pass signs in anew, so the state is fresh and the spelling of scheme and host is
        // the one thing wrong with the link.
        account->handle(callback(token43, schemeAndHost));
        EXPECT_EQ(session(), QString()) << schemeAndHost;
    }
}

// Only a 401 ends the session. The other answers keep both token and email, and the page that is
// not JSON shows its message only when the check was forced, not at launch.
TEST_F(AccountTest, TheServicesAnswersDecideTheState) {
    const struct {
        const char* name;
        Response reply;
        bool force;
        // The email expected afterwards; nullopt means signed out.
        std::optional<QString> email;
        std::optional<QString> message;
        bool keepsToken;
    } cases[] = {
        {"401", Response::json(QJsonObject{}, 401), false, std::nullopt,
         QStringLiteral("You were signed out. Sign in again any time."), false},
        {"200 without email", Response::json(QJsonObject{{"user", QJsonObject{}}}), true,
         QStringLiteral("old@b.co"), std::nullopt, true},
        {"500", Response::text("down", 500), true, QStringLiteral("old@b.co"), std::nullopt, true},
        {"not JSON after a callback", Response::text("<html>", 200), true, QStringLiteral("old@b.co"),
         QStringLiteral("Couldn't reach Talvoren. Check your connection and try again."), true},
        {"not JSON at launch", Response::text("<html>", 200), false, QStringLiteral("old@b.co"), std::nullopt,
         true},
    };
    for (const auto& c : cases) {
        // Each row starts signed in with no ping recorded. The 401 row wipes the email, and a ping
        // for today would make the unforced rows skip their request.
        prefs.setString("accountEmail", "old@b.co");
        prefs.remove("accountPinged");
        // After the previous account's sign-out has reached the keyring.
        Keychain::finishWrites();
        Keychain::set(secrets, token43, "account-session");
        server.reply("GET", "/api/session", c.reply);
        make();
        ASSERT_TRUE(refresh(c.force)) << c.name;
        EXPECT_EQ(account->email(), c.email) << c.name;
        EXPECT_EQ(account->message(), c.message) << c.name;
        EXPECT_EQ(session().isEmpty(), !c.keepsToken) << c.name;
        // None of these answers counts as the day's check, so the next launch asks again.
        EXPECT_FALSE(prefs.contains("accountPinged")) << c.name;
        EXPECT_FALSE(account->busy()) << c.name;
    }
}

TEST_F(AccountTest, SignedOutStatesNeedNoRequest) {
    make();
    EXPECT_TRUE(refresh(false));
    EXPECT_FALSE(account->email());
    prefs.setString("accountEmail", "old@b.co");
    make();
    EXPECT_EQ(account->email(), QStringLiteral("old@b.co"));
    // The email shown came from the preferences alone. With no session behind it, the check drops
    // it from the Account and the preferences, without asking the service.
    EXPECT_TRUE(refresh(true));
    EXPECT_FALSE(account->email());
    EXPECT_FALSE(prefs.contains("accountEmail"));

    prefs.setString("accountPinged", "2026-12-16");
    account->signOut();
    EXPECT_FALSE(prefs.contains("accountPinged"));
    EXPECT_EQ(server.requestCount(), 0);
}

// A locked keyring holding the session at launch: the check waits for its answer instead of
// taking the unread session for a sign-out, and a dismissed prompt keeps the user signed in.
TEST_F(AccountTest, ASessionInALockedKeyringIsCheckedOnceRead) {
    for (const auto answer : {SecretStore::WriteResult::ok, SecretStore::WriteResult::dismissed}) {
        SCOPED_TRACE(Keychain::message(answer).toStdString());
        testing::AskingSecretStore locked;
        // Written straight to the inner store, before the lock is set, so this setup raises no
        // prompt.
        locked.inner.write(Keychain::service, "account-session", "tok-held");
        locked.locked = true;
        prefs.setString("accountEmail", "a@b.co");
        prefs.remove("accountPinged");
        Account::Hooks hooks;
        hooks.today = [this] { return today; };
        Account held(prefs, locked, *http, server.url(), hooks);
        // The server is shared by both passes, so the second is measured from the count at its
        // start.
        const int requests = server.requestCount();
        testing::SignalCount ended(&held, &Account::refreshEnded);
        held.refresh(true);
        ASSERT_TRUE(locked.waitForPrompt());
        // Gives queued events a chance to run, so that a sign-out made too early would show in the
        // checks below.
        QCoreApplication::processEvents();
        EXPECT_EQ(held.email(), QStringLiteral("a@b.co")) << "not signed out while the keyring asks";
        EXPECT_EQ(ended.count(), 0);
        // Opened before the answer is given, so the read that follows finds the store unlocked. A
        // dismissed prompt leaves it locked.
        if (answer == SecretStore::WriteResult::ok) locked.locked = false;
        locked.answer(answer);
        ASSERT_TRUE(testing::waitFor([&] { return ended.count() > 0; }));
        EXPECT_EQ(prefs.stringValue("accountEmail"), QStringLiteral("a@b.co"));
        EXPECT_EQ(server.requestCount() > requests, answer == SecretStore::WriteResult::ok)
            << "the read session is checked with the service";
        EXPECT_FALSE(locked.wroteOnMainThread());
    }
}

TEST_F(AccountTest, SignOutForgetsLocallyAndTellsTheService) {
    server.reply("DELETE", "/api/session", Response::json(QJsonObject{}));
    Keychain::set(secrets, token43, "account-session");
    prefs.setString("accountEmail", "a@b.co");
    make();
    account->signOut();
    // Everything local is gone as soon as signOut returns, without waiting for the service. The
    // DELETE below still carries the old token, so it has to be picked up before it is forgotten.
    EXPECT_EQ(session(), QString());
    EXPECT_FALSE(account->email());
    EXPECT_FALSE(account->message());
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.request(0).method, QByteArray("DELETE"));
    EXPECT_EQ(server.request(0).header("Authorization"), "Bearer " + token43.toUtf8());
}

TEST_F(AccountTest, WithoutAKeyringTheSessionLastsThisRunOnly) {
    secrets.available = false;
    server.reply("GET", "/api/session",
                 Response::json(QJsonObject{{"user", QJsonObject{{"email", "a@b.co"}}}}));
    make();
    testing::SignalCount ended(account.get(), &Account::refreshEnded);
    account->handle(callback(token43));
    ASSERT_TRUE(testing::waitFor([&] { return ended.count() > 0; }));
    EXPECT_EQ(account->email(), QStringLiteral("a@b.co"));
    EXPECT_FALSE(account->sessionKeptSecurely());
    // Switched on again before reading, so an empty result means nothing was stored, not that the
    // store could not be read.
    secrets.available = true;
    EXPECT_EQ(session(), QString());
}

} // namespace
} // namespace talvoren

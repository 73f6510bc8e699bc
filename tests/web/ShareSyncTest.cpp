#include "web/ShareSync.h"
#include "settings/AppSettings.h"
#include "settings/Keychain.h"
#include "support/AskingSecretStore.h"
#include "support/FakeSyncService.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/NotHttpServer.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using Response = FakeHttpServer::Response;

const QString code = QStringLiteral("R5TWH8NB3ZPYK6VM");

// One machine: its settings, its keyring and its sync client, against a shared service.
struct Machine {
    testing::MemoryPreferences standard, scratch;
    testing::MemorySecretStore secrets;
    std::unique_ptr<HttpClient> http = HttpClients::create();
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ShareSync> sync;

    explicit Machine(const QString& endpoint, bool keyring = true) {
        secrets.available = keyring;
        settings = std::make_unique<AppSettings>(standard, scratch, secrets, LocaleInfo{});
        settings->setToneRules({});
        sync = std::make_unique<ShareSync>(*settings, secrets, *http, endpoint);
    }

    // Runs one round to its end.
    bool round() {
        testing::SignalCount ended(sync.get(), &ShareSync::roundEnded);
        sync->syncNow();
        return testing::waitFor([&] { return ended.count() > 0; });
    }
    bool turnOn(const QString& typed) {
        testing::SignalCount ended(sync.get(), &ShareSync::roundEnded);
        EXPECT_EQ(sync->turnOn(typed), std::nullopt);
        return testing::waitFor([&] { return ended.count() > 0; });
    }
};

class ShareSyncTest : public ::testing::Test {
protected:
    testing::FakeSyncService service;
    const SyncCrypto::Keys keys = *SyncCrypto::keys(code);

    std::optional<SyncCrypto::Payload> storedDocument() const {
        const auto text = service.stored(keys.id);
        if (!text) return std::nullopt;
        return SyncCrypto::open(keys.key, *text);
    }
};

TEST_F(ShareSyncTest, OffSendsNothing) {
    Machine machine(service.url());
    machine.sync->syncNow();
    machine.settings->setDictionary({QStringLiteral("word")});
    QCoreApplication::processEvents();
    EXPECT_FALSE(machine.sync->busy());
    EXPECT_EQ(service.server.requestCount(), 0);
}

TEST_F(ShareSyncTest, AFirstRoundUploadsAndASecondMachineReceives) {
    Machine a(service.url());
    a.settings->setDictionary({QStringLiteral("Kubernetes")});
    a.settings->setSnippets({Snippet(QStringLiteral("sig"), QStringLiteral("Best, A"))});
    a.settings->setToneRules(
        {AppToneRule(QStringLiteral("com.apple.mail"), QStringLiteral("Mail"), Tone::formal)});
    ASSERT_TRUE(a.turnOn(QStringLiteral("r5tw-h8nb 3zpy-k6vm")));
    EXPECT_EQ(Keychain::get(a.secrets, QStringLiteral("sync-code")), code);
    EXPECT_EQ(a.sync->lastError(), std::nullopt);
    EXPECT_TRUE(a.sync->lastSynced());

    // 404, then one PUT of exactly {id, data}.
    const auto puts = service.requests("PUT");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(puts[0].json().keys(), (QStringList{"data", "id"}));
    EXPECT_EQ(puts[0].json().value("id").toString(), keys.id);
    EXPECT_EQ(service.requests("GET")[0].target, QStringLiteral("/api/sync?id=") + keys.id);
    const auto stored = storedDocument();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->dictionary, QStringList{"Kubernetes"});

    Machine b(service.url());
    b.settings->setDictionary({QStringLiteral("kubernetes"), QStringLiteral("Priya")});
    b.settings->setToneRules(
        {AppToneRule(QStringLiteral("COM.APPLE.MAIL"), QStringLiteral("Mail"), Tone::formal)});
    ASSERT_TRUE(b.turnOn(code));
    EXPECT_EQ(b.settings->dictionary(), (QStringList{"kubernetes", "Priya"}));
    ASSERT_EQ(b.settings->snippets().size(), 1);
    EXPECT_EQ(b.settings->snippets()[0].expansion, QStringLiteral("Best, A"));
    // Same app in another case: not added again, the local rule stays as it is.
    ASSERT_EQ(b.settings->toneRules().size(), 1);
    EXPECT_EQ(b.settings->toneRules()[0].bundleID, QStringLiteral("COM.APPLE.MAIL"));
    EXPECT_EQ(storedDocument()->dictionary, (QStringList{"kubernetes", "Priya"}));

    // Back on the first machine the new word arrives; the lists differ only in case, so
    // machines in step upload nothing.
    const auto putsBefore = service.requests("PUT").size();
    ASSERT_TRUE(a.round());
    EXPECT_EQ(a.settings->dictionary(), (QStringList{"Kubernetes", "Priya"}));
    ASSERT_TRUE(b.round());
    EXPECT_EQ(service.requests("PUT").size(), putsBefore);

    // A tone that differs stays each machine's own: whoever syncs last leaves theirs stored.
    b.settings->setToneRules(
        {AppToneRule(QStringLiteral("COM.APPLE.MAIL"), QStringLiteral("Mail"), Tone::casual)});
    ASSERT_TRUE(b.round());
    EXPECT_EQ(storedDocument()->styles[0].tone, QStringLiteral("casual"));
    ASSERT_TRUE(a.round());
    EXPECT_EQ(storedDocument()->styles[0].tone, QStringLiteral("formal"));
    EXPECT_EQ(a.settings->toneRules()[0].tone, Tone::formal);
}

TEST_F(ShareSyncTest, StylesThatAreNoAppsOrToneStayOnlyInTheDocument) {
    SyncCrypto::Payload remote;
    remote.styles = {{QStringLiteral("notepad"), QStringLiteral("Notepad"), QStringLiteral("formal")},
                     {QStringLiteral("C:\\Tools\\App.EXE"), QStringLiteral("App"), QStringLiteral("formal")},
                     {QStringLiteral("com.example.x"), QStringLiteral("X"), QStringLiteral("shouty")},
                     {QStringLiteral("com.example.ok"), QStringLiteral("OK"), QStringLiteral("veryCasual")}};
    service.store(keys.id, *SyncCrypto::seal(keys.key, remote));
    Machine machine(service.url());
    ASSERT_TRUE(machine.turnOn(code));
    ASSERT_EQ(machine.settings->toneRules().size(), 1);
    EXPECT_EQ(machine.settings->toneRules()[0].bundleID, QStringLiteral("com.example.ok"));
    EXPECT_EQ(machine.settings->toneRules()[0].tone, Tone::veryCasual);
    EXPECT_EQ(storedDocument()->styles.size(), 4);
}

TEST_F(ShareSyncTest, FailuresShowTheirSentenceAndKeepLastSynced) {
    Machine machine(service.url());
    ASSERT_TRUE(machine.turnOn(code));
    const auto synced = machine.sync->lastSynced();
    ASSERT_TRUE(synced);

    const struct {
        const char* name;
        QByteArray method;
        Response reply;
        QString expected;
    } cases[] = {
        {"GET 500", "GET", Response::text("boom", 500), ShareSync::couldNotReach()},
        {"GET 200 without data", "GET", Response::json(QJsonObject{{"data", 5}}), ShareSync::couldNotReach()},
        {"GET 200 not JSON", "GET", Response::text("<html>", 200), ShareSync::couldNotReach()},
        {"data not base64", "GET", Response::json(QJsonObject{{"data", "%%%"}}), ShareSync::couldNotUnlock()},
        {"PUT 201", "PUT", Response::json(QJsonObject{}, 201), ShareSync::couldNotSave()},
    };
    for (const auto& c : cases) {
        testing::FakeSyncService failing;
        failing.failWith(c.method, c.reply);
        Machine m(failing.url());
        m.settings->setDictionary({QStringLiteral("x")});
        ASSERT_TRUE(m.turnOn(code)) << c.name;
        EXPECT_EQ(m.sync->lastError(), c.expected) << c.name;
        EXPECT_FALSE(m.sync->lastSynced()) << c.name;
        EXPECT_FALSE(m.sync->busy()) << c.name;
    }

    // A peer that answers, but not in HTTP: the service's sentence, not the transport's.
    testing::NotHttpServer peer("SSH-2.0-OpenSSH_9.2\r\n");
    Machine notHttp(peer.url(QStringLiteral("/api/sync")));
    ASSERT_TRUE(notHttp.turnOn(code));
    EXPECT_EQ(notHttp.sync->lastError(), ShareSync::couldNotReach());

    // A refused connection: the transport's own sentence; the earlier success stays.
    machine.sync->turnOff(false);
    Machine offline(QStringLiteral("http://127.0.0.1:9/api/sync"));
    ASSERT_TRUE(offline.turnOn(code));
    EXPECT_EQ(offline.sync->lastError(), HttpError(HttpError::Kind::cannotConnectToHost).message());
}

// Lists of the user's own too large for the document every device reads back (they are never
// trimmed) are not sent: the round says why, and nothing reaches the service.
TEST_F(ShareSyncTest, ADocumentPastWhatDevicesReadBackIsNotSent) {
    Machine machine(service.url());
    QList<Snippet> snippets;
    for (int i = 0; i < 800; ++i)
        snippets.append(Snippet(QStringLiteral("s%1").arg(i), QString(10'000, QLatin1Char('x'))));
    machine.settings->setSnippets(snippets);
    ASSERT_TRUE(machine.turnOn(code));
    ASSERT_TRUE(machine.sync->lastError());
    EXPECT_TRUE(machine.sync->lastError()->contains(QStringLiteral("more than Talvoren sync can carry")))
        << machine.sync->lastError()->toStdString();
    EXPECT_TRUE(service.requests("PUT").isEmpty());
    EXPECT_FALSE(storedDocument());
    EXPECT_EQ(machine.settings->snippets().size(), 800);
}

TEST_F(ShareSyncTest, ABadCodeChangesNothing) {
    Machine machine(service.url());
    ASSERT_TRUE(machine.turnOn(code));
    EXPECT_EQ(machine.sync->turnOn(QStringLiteral("R5TW-H8NB-3ZPY-K6VU")), ShareSync::badCode());
    EXPECT_EQ(machine.sync->code(), code);
    EXPECT_EQ(Keychain::get(machine.secrets, QStringLiteral("sync-code")), code);
}

TEST_F(ShareSyncTest, WithoutAKeyringTheCodeLivesInMemoryOnly) {
    Machine machine(service.url(), false);
    ASSERT_TRUE(machine.turnOn(code));
    EXPECT_EQ(machine.sync->code(), code);
    EXPECT_FALSE(machine.sync->codeKeptSecurely());
    EXPECT_TRUE(storedDocument());
    machine.secrets.available = true;
    EXPECT_EQ(Keychain::get(machine.secrets, QStringLiteral("sync-code")), QString());

    Machine kept(service.url());
    ASSERT_TRUE(kept.turnOn(code));
    EXPECT_TRUE(kept.sync->codeKeptSecurely());
}

// A keyring that asks before it keeps the code: sync runs meanwhile, and a dismissed prompt is
// told on the status line while the code stays for this run.
TEST_F(ShareSyncTest, ACodeTheKeyringRefusesIsToldAndKeptForThisRun) {
    testing::MemoryPreferences standard, scratch;
    testing::AskingSecretStore secrets;
    AppSettings settings(standard, scratch, secrets, LocaleInfo{});
    const auto http = HttpClients::create();
    ShareSync sync(settings, secrets, *http, service.url());
    testing::SignalCount ended(&sync, &ShareSync::roundEnded);
    EXPECT_EQ(sync.turnOn(code), std::nullopt);
    ASSERT_TRUE(secrets.waitForPrompt());
    ASSERT_TRUE(testing::waitFor([&] { return ended.count() > 0; }))
        << "a round runs while the prompt is open";
    EXPECT_TRUE(storedDocument());
    EXPECT_TRUE(sync.codeKeptSecurely());

    secrets.answer(SecretStore::WriteResult::dismissed);
    ASSERT_TRUE(testing::waitFor([&] { return sync.lastError().has_value(); }));
    EXPECT_EQ(sync.lastError(), Keychain::message(SecretStore::WriteResult::dismissed));
    EXPECT_FALSE(sync.codeKeptSecurely());
    EXPECT_EQ(sync.code(), code);
    EXPECT_FALSE(secrets.wroteOnMainThread());
    EXPECT_EQ(secrets.inner.read(Keychain::service, "sync-code"), std::nullopt);
}

// A locked keyring holding the code: sync starts without waiting on it, takes the code up once the
// keyring answers, and after a dismissed prompt stays off without asking again.
TEST_F(ShareSyncTest, ACodeInALockedKeyringIsReadInTheBackground) {
    for (const auto answer : {SecretStore::WriteResult::ok, SecretStore::WriteResult::dismissed}) {
        SCOPED_TRACE(Keychain::message(answer).toStdString());
        testing::MemoryPreferences standard, scratch;
        testing::AskingSecretStore secrets;
        secrets.inner.write(Keychain::service, "sync-code", code);
        secrets.locked = true;
        AppSettings settings(standard, scratch, secrets, LocaleInfo{});
        const auto http = HttpClients::create();
        ShareSync sync(settings, secrets, *http, service.url());
        testing::SignalCount changed(&sync, &ShareSync::changed);
        EXPECT_EQ(sync.code(), "") << "not yet known";
        ASSERT_TRUE(secrets.waitForPrompt());
        // Unlocked by the answer: the reads after it need no prompt.
        if (answer == SecretStore::WriteResult::ok) secrets.locked = false;
        secrets.answer(answer);
        if (answer == SecretStore::WriteResult::ok) {
            ASSERT_TRUE(testing::waitFor([&] { return changed.count() > 0; }));
            EXPECT_EQ(sync.code(), code);
        } else {
            Keychain::finishWrites();
            EXPECT_EQ(sync.code(), "");
            ShareSync again(settings, secrets, *http, service.url());
            Keychain::finishWrites();
            QCoreApplication::processEvents();
            EXPECT_EQ(again.code(), "");
            EXPECT_EQ(secrets.reads(), 1) << "no prompt after the dismissal";
        }
        EXPECT_FALSE(secrets.wroteOnMainThread());
    }
}

// A stored code the keyring would not give is not known to be empty: it "couldn't be read", and
// neither turning on with a new code nor with a typed one writes over it, nor over the list of
// copies still to delete; once the keyring gives it, it is the code again and syncs.
TEST_F(ShareSyncTest, ACodeTheKeyringWouldNotGiveIsNeverWrittenOver) {
    using Result = SecretStore::WriteResult;
    const QString erasing = QStringLiteral("4RTM8WQZPN6KHC2J");
    for (const Result refusal : {Result::dismissed, Result::failed}) {
        SCOPED_TRACE(ShareSync::couldNotRead(refusal).toStdString());
        // A service of its own for each row, which counts only its own requests.
        testing::FakeSyncService own;
        testing::MemoryPreferences standard, scratch;
        testing::AskingSecretStore secrets;
        secrets.inner.write(Keychain::service, "sync-code", code);
        secrets.inner.write(Keychain::service, "sync-erase", erasing);
        secrets.locked = true;
        AppSettings settings(standard, scratch, secrets, LocaleInfo{});
        const auto http = HttpClients::create();
        ShareSync sync(settings, secrets, *http, own.url());
        ASSERT_TRUE(secrets.waitForPrompt());
        EXPECT_TRUE(sync.codeReading());
        EXPECT_EQ(sync.turnOn(), QStringLiteral("Waiting for the keyring…")) << "while its prompt is open";

        secrets.answer(refusal);
        ASSERT_TRUE(testing::waitFor([&] { return !sync.codeReading(); }));
        EXPECT_EQ(sync.codeProblem(), ShareSync::couldNotRead(refusal));
        EXPECT_EQ(sync.turnOn(), ShareSync::couldNotRead(refusal));
        EXPECT_EQ(sync.turnOn(QStringLiteral("R5TW-H8NB-3ZPY-K6VX")), ShareSync::couldNotRead(refusal));
        Keychain::finishWrites();
        EXPECT_EQ(secrets.written(), QStringList()) << "nothing written over what the keyring holds";
        EXPECT_EQ(sync.code(), "");
        EXPECT_EQ(own.server.requestCount(), 0);

        // Unlocked now: asked again, the keyring gives both, and the code syncs.
        secrets.locked = false;
        testing::SignalCount ended(&sync, &ShareSync::roundEnded);
        sync.readAgain();
        ASSERT_TRUE(testing::waitFor([&] { return sync.code() == code && ended.count() > 0; }));
        EXPECT_EQ(sync.codeProblem(), std::nullopt);
        // The stored list of copies to delete was taken up too: that copy's deletion was sent.
        const QList<FakeHttpServer::Request> deletions = own.requests("DELETE");
        ASSERT_EQ(deletions.size(), 1);
        EXPECT_TRUE(deletions.first().target.contains(SyncCrypto::keys(erasing)->id));
        EXPECT_EQ(secrets.inner.read(Keychain::service, "sync-code"), code);
        EXPECT_FALSE(secrets.wroteOnMainThread());
    }
}

TEST_F(ShareSyncTest, TurningOffWithEraseStopsTheRoundInFlight) {
    auto gate = std::make_shared<testing::Gate>();
    testing::FakeSyncService held;
    held.failWith("GET", Response::json(QJsonObject{{"error", "nothing"}}, 404).held(gate));
    Machine machine(held.url());
    machine.settings->setDictionary({QStringLiteral("secret word")});
    testing::SignalCount ended(machine.sync.get(), &ShareSync::roundEnded);
    machine.sync->turnOn(code);
    ASSERT_TRUE(held.server.waitForInFlight(1));
    machine.sync->turnOff(true);
    EXPECT_EQ(Keychain::get(machine.secrets, QStringLiteral("sync-code")), QString());
    gate->open();
    ASSERT_TRUE(testing::waitFor([&] { return ended.count() > 0; }));
    ASSERT_TRUE(held.server.waitForRequests(2));
    EXPECT_TRUE(held.requests("PUT").isEmpty());
    ASSERT_EQ(held.requests("DELETE").size(), 1);
    EXPECT_EQ(held.requests("DELETE")[0].target, QStringLiteral("/api/sync?id=") + keys.id);
    EXPECT_FALSE(machine.sync->lastSynced());
}

// The path the settings row takes: a round on its way is stopped before the deletion goes out,
// and no round starts or stores anything while the deletion waits for the service.
TEST_F(ShareSyncTest, WhileTheSyncedCopyIsDeletedNoRoundRuns) {
    auto fetchGate = std::make_shared<testing::Gate>();
    auto deleteGate = std::make_shared<testing::Gate>();
    testing::FakeSyncService held;
    held.failWith("GET", Response::json(QJsonObject{{"error", "nothing"}}, 404).held(fetchGate));
    held.failWith("DELETE", Response::json(QJsonObject{}, 200).held(deleteGate));
    Machine machine(held.url());
    machine.settings->setDictionary({QStringLiteral("secret word")});
    testing::SignalCount ended(machine.sync.get(), &ShareSync::roundEnded);
    machine.sync->turnOn(code);
    ASSERT_TRUE(held.server.waitForInFlight(1));

    machine.sync->turnOffAndErase();
    EXPECT_TRUE(machine.sync->erasing());
    ASSERT_TRUE(testing::waitFor([&] { return ended.count() > 0; }));
    ASSERT_TRUE(held.server.waitForRequests(2));
    EXPECT_EQ(held.server.request(1).method, QByteArray("DELETE"));
    EXPECT_EQ(held.server.request(1).target, QStringLiteral("/api/sync?id=") + keys.id);

    // "Sync now", the periodic round and the one after an edit all come through here.
    machine.sync->syncNow();
    EXPECT_FALSE(machine.sync->busy());
    // Off at once; the code to delete with stays in the keyring until the service confirmed.
    EXPECT_EQ(machine.sync->code(), QString());
    EXPECT_EQ(Keychain::get(machine.secrets, QStringLiteral("sync-code")), QString());
    EXPECT_EQ(Keychain::get(machine.secrets, QStringLiteral("sync-erase")), code);

    deleteGate->open();
    ASSERT_TRUE(testing::waitFor([&] { return !machine.sync->erasing(); }));
    EXPECT_FALSE(machine.sync->erasePending());
    EXPECT_EQ(Keychain::get(machine.secrets, QStringLiteral("sync-erase")), QString());
    fetchGate->open();
    machine.sync->syncNow();
    QCoreApplication::processEvents();
    QStringList methods;
    for (const auto& request : held.server.requests())
        methods << QString::fromLatin1(request.method);
    EXPECT_EQ(methods, (QStringList{"GET", "DELETE"}));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(machine.sync->lastSynced());
}

// A quit or a crash while the synced copy is being deleted loses nothing: the deletion is kept in
// the keyring, sync stays off, and the next run's first trigger finishes it, trying again while
// the service fails.
TEST_F(ShareSyncTest, AnEraseCutShortIsFinishedByTheNextRun) {
    const struct {
        const char* name;
        bool beforeTheCodeLeft; // stopped between keeping the deletion and removing the code
    } cases[] = {{"the deletion on its way", false}, {"the code still in the keyring", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeSyncService restarted;
        Machine machine(restarted.url());
        machine.settings->setDictionary({QStringLiteral("secret word")});
        ASSERT_TRUE(machine.turnOn(code));
        ASSERT_TRUE(restarted.stored(keys.id));
        auto gate = std::make_shared<testing::Gate>();
        restarted.failWith("DELETE", Response::json(QJsonObject{}, 200).held(gate));
        if (c.beforeTheCodeLeft) {
            Keychain::set(machine.secrets, code, QStringLiteral("sync-erase"));
        } else {
            machine.sync->turnOffAndErase();
            ASSERT_TRUE(restarted.server.waitForInFlight(1));
        }
        machine.sync.reset(); // the quit: the deletion on its way is given up
        gate->open();
        restarted.failWith("DELETE", Response::text("down", 503));
        const qsizetype before = restarted.server.requestCount();

        machine.sync =
            std::make_unique<ShareSync>(*machine.settings, machine.secrets, *machine.http, restarted.url());
        EXPECT_EQ(machine.sync->code(), QString());
        EXPECT_EQ(Keychain::get(machine.secrets, QStringLiteral("sync-code")), QString());
        EXPECT_TRUE(machine.sync->erasePending());
        // The first round after launch and every later trigger come through syncNow().
        machine.sync->syncNow();
        ASSERT_TRUE(testing::waitFor([&] { return !machine.sync->erasing(); }));
        EXPECT_TRUE(machine.sync->erasePending());
        EXPECT_EQ(machine.sync->lastError(), ShareSync::couldNotErase().arg("the service answered 503."));
        EXPECT_EQ(Keychain::get(machine.secrets, QStringLiteral("sync-erase")), code);

        restarted.recover("DELETE");
        machine.sync->syncNow();
        ASSERT_TRUE(testing::waitFor([&] { return !machine.sync->erasePending(); }));
        EXPECT_FALSE(restarted.stored(keys.id));
        EXPECT_EQ(Keychain::get(machine.secrets, QStringLiteral("sync-erase")), QString());
        EXPECT_EQ(machine.sync->lastError(), std::nullopt);
        // Sync stayed off: nothing but the two deletions went out in the new run.
        QStringList methods;
        for (qsizetype i = before; i < restarted.server.requestCount(); ++i)
            methods << QString::fromLatin1(restarted.server.request(i).method);
        EXPECT_EQ(methods, (QStringList{"DELETE", "DELETE"}));
    }
}

// Typing the code again before its copy was deleted keeps the copy; another code syncs while an
// old copy still waits for its deletion.
TEST_F(ShareSyncTest, ACodeChosenAgainIsNoLongerErased) {
    service.failWith("DELETE", Response::text("down", 503));
    Machine machine(service.url());
    ASSERT_TRUE(machine.turnOn(code));
    machine.sync->turnOffAndErase();
    ASSERT_TRUE(testing::waitFor([&] { return !machine.sync->erasing(); }));
    ASSERT_TRUE(machine.sync->erasePending());

    const QString other = QStringLiteral("A2B3C4D5E6F7G8H9");
    ASSERT_TRUE(machine.turnOn(other));
    EXPECT_TRUE(machine.sync->lastSynced());
    EXPECT_TRUE(machine.sync->erasePending());

    ASSERT_TRUE(machine.turnOn(code));
    EXPECT_FALSE(machine.sync->erasePending());
    EXPECT_EQ(Keychain::get(machine.secrets, QStringLiteral("sync-erase")), QString());
    EXPECT_TRUE(service.stored(keys.id));
}

TEST_F(ShareSyncTest, WordsChangedDuringARoundAreNeitherLostNorBroughtBack) {
    SyncCrypto::Payload remote;
    remote.dictionary = {QStringLiteral("FromElsewhere")};
    service.store(keys.id, *SyncCrypto::seal(keys.key, remote));
    auto gate = std::make_shared<testing::Gate>();
    testing::FakeSyncService held;
    held.store(keys.id, *service.stored(keys.id));
    held.server.reply("GET", QStringLiteral("/api/sync"),
                      Response::json(QJsonObject{{"data", *service.stored(keys.id)}}).held(gate));

    Machine machine(held.url());
    machine.settings->setDictionary({QStringLiteral("old"), QStringLiteral("removed")});
    testing::SignalCount ended(machine.sync.get(), &ShareSync::roundEnded);
    machine.sync->turnOn(code);
    ASSERT_TRUE(held.server.waitForInFlight(1));
    // The user edits the dictionary while the fetch is on its way.
    machine.settings->setDictionary({QStringLiteral("old"), QStringLiteral("added")});
    gate->open();
    ASSERT_TRUE(testing::waitFor([&] { return ended.count() > 0; }));
    EXPECT_EQ(machine.settings->dictionary(), (QStringList{"old", "added", "FromElsewhere"}));
}

} // namespace
} // namespace talvoren
